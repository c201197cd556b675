#include "readers/mozilla/MozillaReader.h"
#include "readers/mozilla/ProfilesIni.h"
#include "readers/common/Zentu_SqLite3Api.h"
#include "platform/Logging.h"
#include "support/FileHelpers.h"
#include "platform/Logging.h"
#include <QFileInfo>

namespace {
// Only visits with a matching moz_places row are returned. Page data repeats for each visit: a
// page visited three times gives three rows with the same url, title and visit_count.
const char kVisitsQuery[] =
    "SELECT moz_historyvisits.id, url, title, visit_count, visit_date FROM moz_places, moz_historyvisits "
    "WHERE moz_places.id = moz_historyvisits.place_id order by visit_date desc";
} // namespace

// AWindowsFolder is kept as a pointer, not copied, so the string must outlive the reader; a
// literal does.
TQVT_MozillaReader::TQVT_MozillaReader(QObject *AOwner, TBrowserID AID, const char *AWindowsFolder,
                                       std::vector<TPlace> ALinuxFolders)
    : TQVT_SQLiteReader(AOwner, AID, {kVisitsQuery, &MicrosecondsToDateTime, TTimeSource::Places, false, true}),
      FWindowsFolder(AWindowsFolder), FLinuxFolders(std::move(ALinuxFolders))
{
}

void TQVT_MozillaReader::AddProfiles(const QString &AIniFile, bool AWindowsLayout)
{
    const QString iniFolder = QFileInfo(AIniFile).path();
    const TProfileLayout layout = AWindowsLayout ? TProfileLayout::Windows : TProfileLayout::Linux;
    for (const TIniProfile &profile : ReadProfiles(AIniFile)) {
        const QString &path = profile.Path;
        QString database;
        if (AWindowsLayout && !FExaminedProfile.isEmpty() && path.contains(QLatin1Char(':'))) {
            QString reason;
            const QString folder = MapOntoExaminedProfile(path, FExaminedProfile, reason);
            if (folder.isEmpty()) {
                logging::Skipped(lcReaders, AIniFile, reason);
                continue;
            }
            database = ResolveWindowsPath(folder, QStringLiteral("places.sqlite"));
        } else {
            database = ProfileFilePath(iniFolder, path, QStringLiteral("places.sqlite"), layout);
        }
        if (database.isEmpty())
            logging::Skipped(lcReaders, AIniFile,
                             QStringLiteral("profile '%1' skipped: a drive path names nothing here").arg(path));
        else if (!QFileInfo(database).isFile())
            logging::Skipped(lcReaders, AIniFile, QStringLiteral("profile '%1' skipped: %2 not found").arg(path, database));
        else if (FHome.Examined() && !PathInsideFolder(database, FHome.Folder))
            logging::Skipped(lcReaders, AIniFile,
                             QStringLiteral("profile '%1' skipped: %2 leads out of %3").arg(path, database, FHome.Folder));
        else {
            FFiles.append(database);
            FProfiles.insert(database, profile.Name);
        }
    }
}

void TQVT_MozillaReader::ScanFiles(const QString &APath)
{
    Clear();
    FProfiles.clear();
    FScanBase = APath;
    // A folder given here is being examined: nothing beside its files is touched.
    FRemovesOldCopies = APath.isEmpty() && !FHome.Examined();
    if (!APath.isEmpty()) {
        const QString ini = ResolveWindowsPath(APath, QString::fromUtf8(FWindowsFolder) + QStringLiteral("/profiles.ini"));
        if (QFileInfo(ini).isFile())
            AddProfiles(ini, true);
        else
            logging::Skipped(lcReaders, ini, QStringLiteral("not found: no profiles of %1 here").arg(BrowserNames[BrowserID()]));
        return;
    }
    for (const QString &folder : HomePlaces(FLinuxFolders)) {
        const QString ini = folder + QStringLiteral("/profiles.ini");
        if (QFileInfo(ini).isFile())
            AddProfiles(ini, false);
    }
}

void TQVT_MozillaReader::ReadListedDatabases()
{
    const QStringList files = FFiles;
    for (const QString &file : files)
        ReadHistoryDatabase(file, FProfiles.value(file));
}

void TQVT_MozillaReader::RefreshData()
{
    LoadSQLiteLibrary(FSQLITEDLL);
    ReadListedDatabases();
    // The query orders rows only within one file, so a sort after the last file is needed to put
    // all profiles in one order.
    Sort(false);
    SetDataAvailable(RecordCount() > 0);
}
