#include "readers/ie/Zentu.QVT.Lib.WebCache.h"
#include "model/RecordInstant.h"
#include "model/TimeKind.h"
#include "platform/Logging.h"
#include "readers/common/ReadFailures.h"
#include "readers/common/ReaderText.h"
#include "readers/common/Zentu_VssAPI.h"
#include "support/FileHelpers.h"
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {
const QString kWebCacheMask = QStringLiteral("WebCache*.dat");

// The place of this user's WebCache folder. Neither Internet Explorer nor the legacy Edge
// runs on this platform, so there is none unless a folder is given.
QString StandardWebCacheFolder()
{
#if defined(Q_OS_WIN)
    const QString local = GetSpecialFolder(0, CSIDL_LOCAL_APPDATA);
    return local.isEmpty() ? QString() : local + QStringLiteral("\\Microsoft\\Windows\\WebCache\\");
#else
    return QString();
#endif
}

// A text column: UTF-16LE, trimmed; empty for null, missing or unreadable.
QString ReadText(TEseTable &ATable, const QString &AName)
{
    QByteArray bytes;
    if (ATable.RetrieveColumn(AName, bytes) != TEseColumnRead::Value)
        return QString();
    const qsizetype units = bytes.size() / 2;
    QString text(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8));
    return TrimBlanks(text);
}

// An integer column: little-endian, zero-extended to 64 bits; 0 for null, missing or unreadable.
uint64_t ReadInteger(TEseTable &ATable, const QString &AName)
{
    QByteArray bytes;
    if (ATable.RetrieveColumn(AName, bytes) != TEseColumnRead::Value)
        return 0;
    uint64_t value = 0;
    const qsizetype n = std::min<qsizetype>(bytes.size(), 8);
    for (qsizetype i = 0; i < n; ++i)
        value |= uint64_t(uint8_t(bytes[i])) << (8 * i);
    return value;
}

bool IsEdgeContainer(const QString &ADirectory)
{
    return ADirectory.contains(QLatin1String("edge"));
}

bool ContainerSelected(TBrowserID ABrowser, bool ASkipEdge, const QString &ADirectory)
{
    switch (ABrowser) {
    case bidIE: return !ASkipEdge || !IsEdgeContainer(ADirectory);
    case bidEdge: return IsEdgeContainer(ADirectory);
    default: return false;
    }
}
} // namespace

TQVT_WebCache::TQVT_WebCache(QObject *AOwner) : TQVT_Browser(AOwner), FOpenDatabase(OpenEseDatabase)
{
    SetBrowserID(bidIE);
}

TQVT_WebCache::~TQVT_WebCache()
{
    RemoveScanFolder();
}

void TQVT_WebCache::Clear()
{
    TQVT_Browser::Clear();
    RemoveScanFolder();
}

// The scan made this folder and everything in it, so it may take it away again.
void TQVT_WebCache::RemoveScanFolder()
{
    if (FScanFolder.isEmpty())
        return;
    QDir(FScanFolder).removeRecursively();
    FScanFolder.clear();
}

void TQVT_WebCache::ScanFiles(const QString &APath)
{
    if (!LiveData())
        return;
    Clear();
    const QString folder = APath.isEmpty() ? StandardWebCacheFolder() : APath;
    if (folder.isEmpty())
        return;
    QStringList sources;
    FindFiles(folder, kWebCacheMask, FILE_ATTRIBUTE_ALL, &sources, false, false, false);
    if (sources.isEmpty()) {
        logging::Skipped(lcReaders, folder, QStringLiteral("no %1 in it").arg(kWebCacheMask));
        return;
    }
    // The copies go into a folder of our own (mode 0700, a name nobody can guess) instead of
    // fixed names in the shared temporary folder, where another user could plant a file.
    if (!QDir().mkpath(Temp())) {
        ReportReadFailure(BrowserID(), folder, QStringLiteral("not read (the folder %1 cannot be made for its copies)").arg(Temp()));
        return;
    }
    QTemporaryDir scan(Temp() + QStringLiteral("WebCache-XXXXXX"));
    if (!scan.isValid()) {
        ReportReadFailure(BrowserID(), folder, QStringLiteral("not read (no folder for its copies: %1)").arg(scan.errorString()));
        return;
    }
    scan.setAutoRemove(false);
    FScanFolder = scan.path();
    QStringList pairs;
    for (const QString &source : sources)
        pairs << source + QLatin1Char('=') + FScanFolder + QLatin1Char('/') + QFileInfo(source).fileName();
    if (!ShadowCopyFiles(pairs))
        ReportReadFailure(BrowserID(), folder, QStringLiteral("some databases could not be copied; those are not read"));
    FindFiles(FScanFolder, kWebCacheMask, FILE_ATTRIBUTE_ALL, &FFiles, false, false, false);
    if (FCheckDB)
        for (const QString &file : QStringList(FFiles))
            RepairDatabase(file);
}

// The system's repair tool, when this system has one; a database that needs repair then
// fails to open and gives nothing.
void TQVT_WebCache::RepairDatabase(const QString &AFilename)
{
    const QString system = GetSystemFolder(true);
    if (system.isEmpty() || AFilename.contains(QLatin1Char('"')))
        return;
    const QString tool = system + QStringLiteral("esentutl.exe");
    if (!QFileInfo(tool).isFile())
        return;
    RunAndWait(tool, QStringLiteral("/p \"%1\" /o").arg(AFilename), 0, -1, system);
}

void TQVT_WebCache::LoadFromFile(const QString &AFilename)
{
    FFiles = QStringList{AFilename};
    RefreshData();
}

void TQVT_WebCache::RefreshData()
{
    for (const QString &file : QStringList(FFiles))
        ReadDatabase(file);
    Sort(false);
    SetDataAvailable(RecordCount() > 0);
}

void TQVT_WebCache::ReadDatabase(const QString &AFilename)
{
    if (!FOpenDatabase)
        return;
    // The binding says why a file does not open.
    const std::unique_ptr<TEseDatabase> db = FOpenDatabase(AFilename);
    if (!db)
        return;
    QStringList ids;
    {
        const std::unique_ptr<TEseTable> containers = db->OpenTable(QStringLiteral("Containers"));
        if (!containers) {
            logging::Skipped(lcReaders, AFilename, QStringLiteral("not a WebCache database (no Containers table)"));
            return;
        }
        for (bool row = containers->MoveFirst(); row; row = containers->MoveNext()) {
            if (!SameTextAscii(ReadText(*containers, QStringLiteral("Name")), QStringLiteral("History")))
                continue;
            const QString directory = LowerCaseAscii(ReadText(*containers, QStringLiteral("Directory")));
            if (ContainerSelected(FBID, FSkipEdge, directory))
                ids << QString::number(int64_t(ReadInteger(*containers, QStringLiteral("ContainerId"))));
        }
    }
    if (ids.isEmpty())
        logging::Skipped(lcReaders, AFilename, QStringLiteral("no records (no History container for %1)").arg(BrowserNames[FBID]));
    const bool toLocal = ConvertTimeToLocal();
    const bool verbose = lcReaders().isDebugEnabled();
    for (const QString &id : ids) {
        const std::unique_ptr<TEseTable> table = db->OpenTable(QStringLiteral("Container_") + id);
        // A container that does not open ends the whole file; what was read so far stays.
        if (!table) {
            ReportReadFailure(BrowserID(), AFilename, QStringLiteral("reading stopped (table Container_%1 does not open)").arg(id));
            return;
        }
        int rowNumber = 0;
        for (bool row = table->MoveFirst(); row; row = table->MoveNext(), ++rowNumber) {
            const QString url = ReadText(*table, QStringLiteral("Url"));
            if (url.isEmpty()) {
                if (verbose)
                    logging::Skipped(lcReaders, AFilename,
                                     QStringLiteral("row %1 of Container_%2 skipped: no Url").arg(rowNumber).arg(id));
                continue;
            }
            TURLRecord rec;
            rec.Browser = FBID;
            rec._TimeKind = TimeKindOf(TTimeSource::WebCache, toLocal);
            rec.URL = AfterFirstAt(url);
            rec.VisitCount = uint32_t(ReadInteger(*table, QStringLiteral("AccessCount")));
            // No access time means no time, not the first day of 1601.
            const uint64_t accessed = ReadInteger(*table, QStringLiteral("AccessedTime"));
            rec.LastVisited = StoreUtcTime(accessed == 0 ? 0 : FileTimeToDateTime(accessed, false), toLocal, rec._LastOffset);
            AddRecord(rec);
        }
    }
}

QString WebCacheFolderOf(const QString &AProfileFolder)
{
    if (AProfileFolder.isEmpty())
        return QString();
    return ResolveWindowsPath(AProfileFolder, QStringLiteral("AppData\\Local\\Microsoft\\Windows\\WebCache"));
}
