#pragma once
#include "platform/Errors.h"
#include "readers/common/BrowserPlaces.h"
#include "readers/common/SQLiteReader.h"
#include <QHash>
#include <QString>
#include <span>
#include <stdexcept>

// The Chromium family: every browser keeps a SQLite "History" database with its table "urls" per
// profile. The browsers differ in where they keep it, in how their times are read, and in whether
// old Opera's line-based ".dat" history is read too.
class TQVT_ChromiumReader : public TQVT_SQLiteReader {
public:
    // Reads every file of Files in list order, appending; then sorts, oldest first. A file listed
    // otherwise than by a scan that lies in a profile folder of a user-data folder (beside a
    // "Local State") is named as the scan names it.
    void RefreshData() override;

    // One record per visit (the table "visits" joined with "urls") instead of one per page.
    bool EveryVisit() const { return FEveryVisit; }
    void SetEveryVisit(bool AValue);

    // Lists the History of every profile of each of the browser's user-data folders: with an empty
    // path this user's Linux places, otherwise the Windows places below the local (or, for Opera,
    // roaming) application-data folder APath.
    void ScanUserData(const QString &APath);

    // The display name of the profile a file found by ScanFiles belongs to (the folder name when
    // the browser names none); empty for a file listed otherwise.
    QString ProfileOf(const QString &AFile) const;

protected:
    // Chrome, Edge and Brave read Chromium times, ignore failures of opening and preparing, and
    // have no ".dat" history; Opera and its descendants read through MicrosecondsToDateTime, let
    // those failures propagate, and read ".dat" files.
    enum class TLineage { Chrome, Opera };

    TQVT_ChromiumReader(QObject *AOwner, TBrowserID AID, TLineage ALineage, TUserDataPlaces APlaces);

    // The profile folders of one user-data folder that hold a History, added to Files: Default,
    // Profile 0 .. Profile 255, then the other folders that "Local State" names; never the guest
    // or system profile. AWindowsLayout: names below AFolder are matched without regard to case.
    void AddProfiles(const QString &AFolder, bool AWindowsLayout);

    // The first step of every ScanFiles: empty the component; a given folder is being examined,
    // so nothing is written beside its files.
    void BeginScan(const QString &APath);
    // Adds APath to Files when it names a file (not a folder).
    void AddIfFile(const QString &APath);
    // FindFiles in AFolder with every attribute admitted, not unique, folders not excluded.
    void AddFound(const QString &AFolder, const QString &AMask, bool ARecursive);
    // Vivaldi's and Yandex's search of a given folder: "History" in the folder itself, never a
    // subfolder. It finds no ".dat" file; one a caller lists is still read. An empty path scans
    // every profile of this user's places.
    void ScanOwnFolder(const QString &APath);

    // The folder the search found a file in names its profile (Opera keeps no profile folders).
    void NameProfilesByFolder();

    TUserDataPlaces FPlaces;
    QHash<QString, QString> FProfiles;  // listed file -> profile display name

private:
    void ReadTextHistory(const QString &AFilename);
    void NameProfilesInUserData();

    bool FReadsTextHistory;
    bool FEveryVisit = false;
};
