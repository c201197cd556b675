#pragma once
#include "readers/common/BrowserPlaces.h"
#include "readers/common/SQLiteReader.h"
#include <QHash>
#include <QString>
#include <vector>

// The Mozilla family: a "profiles.ini" lists the profiles, each keeps a SQLite "places.sqlite"
// whose visits (moz_historyvisits) point at their pages (moz_places). Every visit is one record.
class TQVT_MozillaReader : public TQVT_SQLiteReader {
public:
    // Empties the component and lists the places.sqlite of every profile. Empty APath: the standard
    // places of Home (relative profile paths are relative to the folder of that profiles.ini; in
    // an examined home, a path leading out of it is skipped); otherwise APath is the roaming
    // application-data folder of a Windows profile.
    void ScanFiles(const QString &APath);
    // Reads every file of Files in list order, appending; then sorts, oldest first. A record of a
    // listed profile carries the profile's Name.
    void RefreshData() override;

    // The Windows user profile folder being examined (empty: none). An absolute profile path in
    // its profiles.ini that names a folder of that user (C:\Users\NAME\... or
    // C:\Documents and Settings\NAME\..., NAME the examined folder's name) is found inside it.
    void SetExaminedProfile(const QString &AFolder) { FExaminedProfile = AFolder; }

protected:
    // AWindowsFolder: the browser's folder below roaming application data ("Mozilla/Firefox");
    // ALinuxFolders: the folders that may hold its profiles.ini here.
    TQVT_MozillaReader(QObject *AOwner, TBrowserID AID, const char *AWindowsFolder,
                       std::vector<TPlace> ALinuxFolders);

    void ReadListedDatabases();

    // The folder last given to ScanFiles.
    QString FScanBase;

private:
    void AddProfiles(const QString &AIniFile, bool AWindowsLayout);

    QString FExaminedProfile;
    QHash<QString, QString> FProfiles; // listed database -> the Name of its profile in profiles.ini
    const char *FWindowsFolder;
    std::vector<TPlace> FLinuxFolders;
};
