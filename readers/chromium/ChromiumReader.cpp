#include "readers/chromium/ChromiumReader.h"
#include "model/TimeKind.h"
#include "platform/Errors.h"
#include "platform/Logging.h"
#include "readers/common/Zentu_SqLite3Api.h"
#include "support/FileHelpers.h"
#include "support/InputLimits.h"
#include <QFile>
#include <QFileInfo>
#include <vector>

namespace {
const char kUrlsQuery[] = "select id,url,title,visit_count,last_visit_time from urls order by last_visit_time desc";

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

[[noreturn]] void ThrowIndexError(size_t AIndex)
{
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
}
} // namespace

TQVT_ChromiumReader::TQVT_ChromiumReader(QObject *AOwner, TBrowserID AID, TLineage ALineage)
    : TQVT_SQLiteReader(AOwner, AID,
                        {kUrlsQuery, ALineage == TLineage::Chrome ? &ChromiumTimeToDateTime : &MicrosecondsToDateTime,
                         TTimeSource::ChromiumHistory, ALineage == TLineage::Chrome, false}),
      FReadsTextHistory(ALineage == TLineage::Opera)
{
}

void TQVT_ChromiumReader::BeginScan(const QString &APath)
{
    Clear();
    FCopyBesideSource = APath.isEmpty();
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

void TQVT_ChromiumReader::ScanOwnFolder(const QString &APath, std::span<const TPlace> ALinuxPlaces)
{
    BeginScan(APath);
    if (!APath.isEmpty()) {
        AddFound(APath, QStringLiteral("history."), false);
        return;
    }
    for (const TPlace &place : ALinuxPlaces)
        AddFound(PlacePath(place), QStringLiteral("history."), false);
}

void TQVT_ChromiumReader::RefreshData()
{
    LoadSQLiteLibrary(FSQLITEDLL);
    const QStringList files = FFiles;
    for (const QString &file : files) {
        if (FReadsTextHistory && QFileInfo(file).suffix().compare(QLatin1String("dat"), Qt::CaseInsensitive) == 0)
            ReadTextHistory(file);
        else
            ReadHistoryDatabase(file);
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
    if (!QFileInfo(AFilename).isFile() || !file.open(QIODevice::ReadOnly)) {
        logging::Skipped(lcReaders, AFilename, QStringLiteral("cannot be opened as a text history (%1)").arg(file.errorString()));
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFilename, file.errorString()));
    }
    // Read whole, so a file far beyond any history is refused before its bytes are.
    if (file.size() > kMaxTextHistorySize) {
        logging::Skipped(lcReaders, AFilename,
                         QStringLiteral("not a text history (%1 bytes, more than %2)").arg(file.size()).arg(kMaxTextHistorySize));
        throw EFOpenError(EInputTooLarge::Message(QStringLiteral("The text history \"%1\"").arg(AFilename), file.size(),
                                                  kMaxTextHistorySize));
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        logging::Skipped(lcReaders, AFilename, QStringLiteral("reading stopped (%1)").arg(file.errorString()));
        throw EFOpenError(QStringLiteral("Cannot read file \"%1\". %2").arg(AFilename, file.errorString()));
    }

    const qsizetype start = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const std::vector<TLine> lines = SplitLines(data, start);
    auto line = [&](size_t AIndex) {
        if (AIndex >= lines.size()) {
            logging::Skipped(lcReaders, AFilename,
                             QStringLiteral("not a text history (it ends at line %1, inside the visit of lines %2 to %3)")
                                 .arg(lines.size())
                                 .arg(AIndex / kLinesPerVisit * kLinesPerVisit + 1)
                                 .arg(AIndex / kLinesPerVisit * kLinesPerVisit + kLinesPerVisit));
            ThrowIndexError(AIndex);
        }
        return QByteArrayView(data.constData() + lines[AIndex].Start, lines[AIndex].Length);
    };

    const bool toLocal = ConvertTimeToLocal();
    for (size_t i = 0; i < lines.size(); i += kLinesPerVisit) {
        TURLRecord record;
        record._TimeKind = TimeKindOf(TTimeSource::OperaTextHistory, toLocal);
        record._ID = QString::number(i / kLinesPerVisit);
        record.Title = QString::fromUtf8(line(i + kTitleLine));
        record.URL = QString::fromUtf8(line(i + kAddressLine));
        bool ok = false;
        const int seconds = line(i + kTimeLine).trimmed().toInt(&ok, 10);
        record.LastVisited = UnixTimeToDateTime(ok ? seconds : 0);
        if (toLocal)
            record.LastVisited = UtcToLocalTime(record.LastVisited);
        AddRecord(record);
    }
}
