#pragma once
#include "platform/Errors.h"
#include "readers/common/BrowserPlaces.h"
#include "readers/common/SQLiteReader.h"
#include <QString>
#include <span>
#include <stdexcept>

// The Chromium family: every browser keeps a SQLite "History" database with its table "urls" per
// profile. The browsers differ in where they keep it, in how their times are read, and in whether
// old Opera's line-based ".dat" history is read too.
class TQVT_ChromiumReader : public TQVT_SQLiteReader {
public:
    // Reads every file of Files in list order, appending; then sorts, oldest first.
    void RefreshData() override;

protected:
    // Chrome, Edge and Brave read Chromium times, ignore failures of opening and preparing, and
    // have no ".dat" history; Opera and its descendants read through MicrosecondsToDateTime, let
    // those failures propagate, and read ".dat" files.
    enum class TLineage { Chrome, Opera };

    TQVT_ChromiumReader(QObject *AOwner, TBrowserID AID, TLineage ALineage);

    // The first step of every ScanFiles: empty the component; a given folder is being examined,
    // so nothing is written beside its files.
    void BeginScan(const QString &APath);
    // Adds APath to Files when it names a file (not a folder).
    void AddIfFile(const QString &APath);
    // FindFiles in AFolder with every attribute admitted, not unique, folders not excluded.
    void AddFound(const QString &AFolder, const QString &AMask, bool ARecursive);
    // Vivaldi's and Yandex's search: "History" in the folder given itself, or else in each of the
    // Linux places; never a subfolder. It finds no ".dat" file; one a caller lists is still read.
    void ScanOwnFolder(const QString &APath, std::span<const TPlace> ALinuxPlaces);

private:
    void ReadTextHistory(const QString &AFilename);

    bool FReadsTextHistory;
};
