#include "readers/chromium/ChromiumReader.h"
#include "model/RecordInstant.h"
#include "model/TimeKind.h"
#include "platform/Errors.h"
#include "platform/Logging.h"
#include "readers/common/ReadFailures.h"
#include "readers/common/Zentu_SqLite3Api.h"
#include "support/FileHelpers.h"
#include "support/InputLimits.h"
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <vector>

namespace {
const char kUrlsQuery[] = "select id,url,title,visit_count,last_visit_time from urls order by last_visit_time desc";
// The rows of kUrlsQuery for a range of rowids, read on several threads and put in its order.
const char kUrlsRangeQuery[] = "select id,url,title,visit_count,last_visit_time from urls where rowid >= ?1 and rowid <= ?2";
const char kUrlsTable[] = "urls";
// One row per visit: the visit's own id and time, the page's address, title and count.
const char kVisitsQuery[] = "select visits.id,urls.url,urls.title,urls.visit_count,visits.visit_time "
                            "from visits join urls on urls.id = visits.url order by visits.visit_time desc";

constexpr int kLastNumberedProfile = 255;
// A "Local State" is a few kilobytes to a few megabytes; anything far beyond is not one.
constexpr qint64 kMaxLocalStateSize = qint64(64) << 20;

// The profiles "Local State" names (folder -> display name), read from profile.info_cache.
QList<std::pair<QString, QString>> NamedProfiles(const QString &AFile)
{
    QList<std::pair<QString, QString>> named;
    QFile file(AFile);
    if (!QFileInfo(AFile).isFile() || file.size() > kMaxLocalStateSize || !file.open(QIODevice::ReadOnly))
        return named;
    const QJsonObject cache =
        QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("profile")).toObject().value(QLatin1String("info_cache")).toObject();
    for (auto it = cache.begin(); it != cache.end(); ++it)
        named.append({it.key(), it.value().toObject().value(QLatin1String("name")).toString()});
    return named;
}

// A folder name taken from "Local State" is used only when it is one plain path component: a
// name with a delimiter or ".." would lead out of the user-data folder.
bool IsProfileFolderName(const QString &AName)
{
    return !AName.isEmpty() && AName != QLatin1String(".") && AName != QLatin1String("..") &&
           !AName.contains(QLatin1Char('/')) && !AName.contains(QLatin1Char('\\')) && !AName.contains(QChar(0)) &&
           AName.compare(QLatin1String("Guest Profile"), Qt::CaseInsensitive) != 0 &&
           AName.compare(QLatin1String("System Profile"), Qt::CaseInsensitive) != 0;
}

// Old Opera's text history: one visit in four lines, its title, address and time first.
constexpr size_t kLinesPerVisit = 4;
constexpr size_t kTitleLine = 0;
constexpr size_t kAddressLine = 1;
constexpr size_t kTimeLine = 2;

struct TLine {
    qsizetype Start;
    qsizetype Length;
};

// Lines end at CR LF, LF or CR; a break at the very end does not open another line.
std::vector<TLine> SplitLines(const QByteArray &AData, qsizetype AStart)
{
    std::vector<TLine> lines;
    const char *data = AData.constData();
    const qsizetype size = AData.size();
    qsizetype start = AStart;
    for (qsizetype i = AStart; i < size; ++i) {
        if (data[i] != '\r' && data[i] != '\n')
            continue;
        lines.push_back({start, i - start});
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.push_back({start, size - start});
    return lines;
}

[[noreturn]] void ThrowIndexError(const QString &AFilename, size_t AIndex, size_t ACount)
{
    const QString reason = QStringLiteral("not a text history (line %1 of %2 missing)").arg(AIndex).arg(ACount);
    logging::Skipped(lcReaders, AFilename, reason);
    throw ESourceError<EListError>(QStringLiteral("List index out of bounds (%1)").arg(AIndex), AFilename, reason);
}
} // namespace

TQVT_ChromiumReader::TQVT_ChromiumReader(QObject *AOwner, TBrowserID AID, TLineage ALineage, TUserDataPlaces APlaces)
    : TQVT_SQLiteReader(AOwner, AID,
                        {kUrlsQuery, ALineage == TLineage::Chrome ? &ChromiumTimeToDateTime : &MicrosecondsToDateTime,
                         TTimeSource::ChromiumHistory, ALineage == TLineage::Chrome, false, kUrlsRangeQuery, kUrlsTable}),
      FPlaces(APlaces),
      FReadsTextHistory(ALineage == TLineage::Opera)
{
}

void TQVT_ChromiumReader::SetEveryVisit(bool AValue)
{
    FEveryVisit = AValue;
    THistoryQuery query = Query();
    query.Sql = AValue ? kVisitsQuery : kUrlsQuery;
    // The join looks pages up at random; the table scan of "urls" gains nothing from a mapping.
    query.MapCopy = AValue;
    query.RangeSql = AValue ? nullptr : kUrlsRangeQuery;
    query.RangeTable = AValue ? nullptr : kUrlsTable;
    SetQuery(query);
}

void TQVT_ChromiumReader::BeginScan(const QString &APath)
{
    Clear();
    FProfiles.clear();
    FRemovesOldCopies = APath.isEmpty() && !FHome.Examined();
}

void TQVT_ChromiumReader::ScanUserData(const QString &APath)
{
    BeginScan(APath);
    if (APath.isEmpty()) {
        for (const QString &folder : HomePlaces(FPlaces.Linux))
            AddProfiles(folder, false);
        return;
    }
    for (const char *folder : FPlaces.Windows)
        AddProfiles(ResolveWindowsPath(APath, QString::fromUtf8(folder)), true);
}

void TQVT_ChromiumReader::AddProfiles(const QString &AFolder, bool AWindowsLayout)
{
    if (!QFileInfo(AFolder).isDir())
        return;
    auto below = [&](const QString &ARelative) {
        return AWindowsLayout ? ResolveWindowsPath(AFolder, ARelative) : AFolder + QLatin1Char('/') + ARelative;
    };
    QStringList folders{QStringLiteral("Default")};
    for (int n = 0; n <= kLastNumberedProfile; ++n)
        folders << QStringLiteral("Profile %1").arg(n);
    const QList<std::pair<QString, QString>> named = NamedProfiles(below(QStringLiteral("Local State")));
    for (const auto &[folder, name] : named)
        if (IsProfileFolderName(folder) && !folders.contains(folder, Qt::CaseInsensitive))
            folders << folder;
    for (const QString &folder : std::as_const(folders)) {
        const QString history = below(folder + QStringLiteral("/History"));
        if (!QFileInfo(history).isFile() || FFiles.contains(history))
            continue;
        FFiles.append(history);
        QString display = folder;
        for (const auto &[key, name] : named)
            if (key.compare(folder, Qt::CaseInsensitive) == 0 && !name.isEmpty())
                display = name;
        FProfiles.insert(history, display);
    }
}

void TQVT_ChromiumReader::NameProfilesByFolder()
{
    for (const QString &file : std::as_const(FFiles))
        if (!FProfiles.contains(file))
            FProfiles.insert(file, QFileInfo(QFileInfo(file).absolutePath()).fileName());
}

void TQVT_ChromiumReader::NameProfilesInUserData()
{
    for (const QString &file : std::as_const(FFiles)) {
        if (FProfiles.contains(file))
            continue;
        const QFileInfo profile(QFileInfo(file).absolutePath());
        const QString localState = profile.absolutePath() + QStringLiteral("/Local State");
        if (!QFileInfo(localState).isFile())
            continue;
        QString display = profile.fileName();
        for (const auto &[key, name] : NamedProfiles(localState))
            if (key.compare(profile.fileName(), Qt::CaseInsensitive) == 0 && !name.isEmpty())
                display = name;
        FProfiles.insert(file, display);
    }
}

QString TQVT_ChromiumReader::ProfileOf(const QString &AFile) const
{
    const auto it = FProfiles.constFind(AFile);
    return it != FProfiles.constEnd() ? *it : QString();
}

void TQVT_ChromiumReader::AddIfFile(const QString &APath)
{
    if (QFileInfo(APath).isFile())
        FFiles.append(APath);
}

void TQVT_ChromiumReader::AddFound(const QString &AFolder, const QString &AMask, bool ARecursive)
{
    FindFiles(AFolder, AMask, FILE_ATTRIBUTE_ALL, &FFiles, ARecursive, false, false);
}

void TQVT_ChromiumReader::ScanOwnFolder(const QString &APath)
{
    if (APath.isEmpty()) {
        ScanUserData(APath);
        return;
    }
    BeginScan(APath);
    AddFound(APath, QStringLiteral("history."), false);
    NameProfilesByFolder();
}

void TQVT_ChromiumReader::RefreshData()
{
    LoadSQLiteLibrary(FSQLITEDLL);
    NameProfilesInUserData();
    const QStringList files = FFiles;
    for (const QString &file : files) {
        if (FReadsTextHistory && QFileInfo(file).suffix().compare(QLatin1String("dat"), Qt::CaseInsensitive) == 0)
            ReadTextHistory(file);
        else
            ReadHistoryDatabase(file, ProfileOf(file));
    }
    Sort(false);
    SetDataAvailable(RecordCount() > 0);
}

// Old Opera's global history: groups of four lines (title, address, last visit in Unix seconds,
// a line not read). A last group without its address or time fails as an index error would.
void TQVT_ChromiumReader::ReadTextHistory(const QString &AFilename)
{
    // Only a regular file is opened: a FIFO would block the open.
    QFile file(AFilename);
    if (!QFileInfo(AFilename).isFile() || !file.open(QIODevice::ReadOnly))
        throw ESourceError<EFOpenError>(QStringLiteral("Cannot open file \"%1\". %2").arg(AFilename, file.errorString()),
                                        AFilename, file.errorString());
    // Read whole, so a file far beyond any history is refused before its bytes are.
    if (file.size() > kMaxTextHistorySize)
        throw ESourceError<EFOpenError>(
            EInputTooLarge::Message(QStringLiteral("The text history \"%1\"").arg(AFilename), file.size(), kMaxTextHistorySize),
            AFilename, EInputTooLarge::Message(QStringLiteral("the text history"), file.size(), kMaxTextHistorySize));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ESourceError<EFOpenError>(QStringLiteral("Cannot read file \"%1\". %2").arg(AFilename, file.errorString()),
                                        AFilename, file.errorString());

    const qsizetype start = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const std::vector<TLine> lines = SplitLines(data, start);
    auto line = [&](size_t AIndex) {
        if (AIndex >= lines.size())
            ThrowIndexError(AFilename, AIndex, lines.size());
        return QByteArrayView(data.constData() + lines[AIndex].Start, lines[AIndex].Length);
    };

    const bool toLocal = ConvertTimeToLocal();
    const QString profile = ProfileOf(AFilename);
    for (size_t i = 0; i < lines.size(); i += kLinesPerVisit) {
        TURLRecord record;
        record._TimeKind = TimeKindOf(TTimeSource::OperaTextHistory, toLocal);
        record._ID = QString::number(i / kLinesPerVisit);
        record.Profile = profile;
        record.Title = QString::fromUtf8(line(i + kTitleLine));
        record.URL = QString::fromUtf8(line(i + kAddressLine));
        bool ok = false;
        const int seconds = line(i + kTimeLine).trimmed().toInt(&ok, 10);
        record.LastVisited = StoreUtcTime(ok && seconds != 0 ? UnixTimeToDateTime(seconds) : 0, toLocal, record._LastOffset);
        AddRecord(record);
    }
}
