#include "readers/common/SQLiteReader.h"
#include "support/ExaminedFolder.h"
#include "readers/common/BrowserPlaces.h"
#include "readers/common/ReadFailures.h"
#include "readers/common/WorkingCopy.h"
#include "readers/common/Zentu_SqLite3Api.h"
#include "platform/Errors.h"
#include "platform/Logging.h"
#include "platform/Process.h"
#include "support/Threads.h"
#include "support/Timestamps.h"
#include "model/RecordInstant.h"
#include <QByteArrayAlgorithms>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {
// A row's time in UTC, made the record's stored time with its offset; a time of 0 is no time.
TDateTime SourceTime(TDateTime (*AConvert)(bool, int64_t), int64_t AValue, bool AToLocal, int16_t &AOffset)
{
    return StoreUtcTime(AValue == 0 ? 0 : AConvert(false, AValue), AToLocal, AOffset);
}

constexpr int kBusyTimeoutMs = 10;
// Memory-mapped reading of a working copy: the visits query looks pages up at random, and reading
// them through the page cache one system call at a time costs more than the query itself. A
// table scan gains nothing from it and would only hold the pages longer.
constexpr qint64 kMaxMappedBytes = qint64(1) << 30;

// A URI for sqlite3_open_v2: every byte outside the unreserved set is percent-coded, so that a
// "?" or "#" in a folder name cannot be read as a parameter.
QByteArray FileUri(const QString &APath, const char *AParameters)
{
    return "file:" + APath.toUtf8().toPercentEncoding("/") + AParameters;
}

// The whole text, a NUL inside it included (the listings escape it); NULL gives an empty string.
QString TextColumn(sqlite3_stmt *AStatement, int AColumn)
{
    const char *text = reinterpret_cast<const char *>(sqlite3_column_text(AStatement, AColumn));
    if (!text)
        return QString();
    return QString::fromUtf8(text, qsizetype(sqlite3_column_bytes(AStatement, AColumn)));
}

// A record's text straight from SQLite's UTF-8, read as TextColumn reads it.
TCompactText RecordTextColumn(sqlite3_stmt *AStatement, int AColumn)
{
    const char *text = reinterpret_cast<const char *>(sqlite3_column_text(AStatement, AColumn));
    if (!text)
        return TCompactText();
    return TCompactText::FromUtf8(text, qsizetype(sqlite3_column_bytes(AStatement, AColumn)));
}

// A row's number as a record's identifier, without a QString between.
TCompactText IdText(int64_t AId)
{
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, AId).ptr;
    return TCompactText::FromUtf8(text, end - text);
}

// Runs a statement that returns nothing the reader needs.
void RunPragma(sqlite3 *ADatabase, const QByteArray &ASql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(ADatabase, ASql.constData(), -1, &statement, nullptr) == SQLITE_OK && statement) {
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    }
}

// What SQLite says it will do for ASql, one line per step (EXPLAIN QUERY PLAN); empty when it
// cannot say.
QStringList QueryPlan(sqlite3 *ADatabase, const QByteArray &ASql)
{
    QStringList steps;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(ADatabase, "EXPLAIN QUERY PLAN " + ASql, -1, &statement, nullptr) != SQLITE_OK || !statement)
        return steps;
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW)
        steps << TextColumn(statement, 3);
    sqlite3_finalize(statement);
    return status == SQLITE_DONE ? steps : QStringList();
}

// One integer of a query of one row; false when it gives no integer.
bool QueryInteger(sqlite3 *ADatabase, const QByteArray &ASql, int64_t &AValue)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(ADatabase, ASql.constData(), -1, &statement, nullptr) != SQLITE_OK || !statement)
        return false;
    const bool found = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) == SQLITE_INTEGER;
    if (found)
        AValue = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return found;
}

// The threads of a read in ranges; the parts are smaller, so that a thread done early takes more.
constexpr unsigned kMaxRangeThreads = 8;
constexpr unsigned kPartsPerThread = 4;
constexpr qint64 kMinPartBytes = qint64(2) << 20;
// The page cache of a range's connection to a source read in place.
constexpr int kRangeCachePages = 32;
// Fewer bytes than any row of the table takes in the file, with its cell's header and pointer.
constexpr uint64_t kMinRowBytes = 32;

// Texts kept in blocks that never move: a text stays where it was put, and no growth copies what
// is there already. The blocks are whole huge pages, filled once, and shared by the parts read
// at the same time: a part done hands the rest of its block on to the next.
class TTextStore {
public:
    struct TCursor {
        char *Next = nullptr;
        size_t Left = 0;
    };
    const char *Add(TCursor &ACursor, const char *AData, size_t ASize)
    {
        if (ASize > ACursor.Left) {
            const std::lock_guard<std::mutex> guard(FLock);
            // A long text gets a block of its own; the one being filled stays open.
            if (ASize > kBlockBytes / 4) {
                FLong.push_back(std::make_unique_for_overwrite<char[]>(ASize));
                return static_cast<const char *>(std::memcpy(FLong.back().get(), AData, ASize));
            }
            ACursor = Block();
        }
        char *at = ACursor.Next;
        std::memcpy(at, AData, ASize);
        ACursor.Next += ASize;
        ACursor.Left -= ASize;
        return at;
    }
    void GiveBack(const TCursor &ACursor)
    {
        if (ACursor.Left == 0)
            return;
        const std::lock_guard<std::mutex> guard(FLock);
        FRests.push_back(ACursor);
    }

private:
    static constexpr size_t kBlockBytes = kHugePageBytes;
    struct TFree {
        void operator()(char *AData) const { std::free(AData); }
    };
    // A rest handed back, else a new block.
    TCursor Block()
    {
        if (!FRests.empty()) {
            const TCursor rest = FRests.back();
            FRests.pop_back();
            if (rest.Left >= kBlockBytes / 4)
                return rest;
        }
        char *block = static_cast<char *>(std::aligned_alloc(kHugePageBytes, kBlockBytes));
        if (!block)
            throw std::bad_alloc();
        FBlocks.emplace_back(block);
        AdviseHugePages(block, kBlockBytes);
        return {block, kBlockBytes};
    }
    std::mutex FLock;
    std::vector<std::unique_ptr<char[], TFree>> FBlocks;
    std::vector<std::unique_ptr<char[]>> FLong;
    std::vector<TCursor> FRests;
};

// Finalizes and closes on every path out, the propagating ones included; the working copy,
// declared before it, is removed after the close.
struct TDatabaseCloser {
    sqlite3 *Database = nullptr;
    sqlite3_stmt *Statement = nullptr;
    ~TDatabaseCloser()
    {
        if (Statement)
            sqlite3_finalize(Statement);
        if (Database)
            sqlite3_close(Database);
    }
};
} // namespace

TQVT_SQLiteReader::TQVT_SQLiteReader(QObject *AOwner, TBrowserID AID, const THistoryQuery &AQuery)
    : TQVT_Browser(AOwner), FQuery(AQuery)
{
    SetBrowserID(AID);
}

sqlite3 *TQVT_SQLiteReader::OpenDatabase(const QString &AFilename, bool AInPlace)
{
    sqlite3 *db = nullptr;
    if (AInPlace)
        sqlite3_open_v2(FileUri(AFilename, "?immutable=1").constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                        nullptr);
    else
        sqlite3_open_v2(AFilename.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    return db;
}

void TQVT_SQLiteReader::ReadHistoryDatabase(const QString &AFilename, const QString &AProfile)
{
    if (!SQLiteLoaded()) {
        logging::Skipped(lcReaders, AFilename, QStringLiteral("not read (the SQLite library is not loaded)"));
        return;
    }
    if (!InsideExaminedFolder(AFilename))
        return;
    if (FRemovesOldCopies && TWorkingCopy::RemoveOldBackup(AFilename))
        logging::Skipped(lcReaders, TWorkingCopy::BackupName(AFilename),
                         QStringLiteral("removed: a working copy that an older version left beside its database"));
    // Where it is, when that reads what a copy would: a query read in ranges (one that wants its
    // file mapped reads a copy, as only a private file cannot be cut short under the mapping).
    // Anything amiss, or a change during the read, and the read is made again through a copy,
    // which says what failed.
    if (TQuietSource source; FQuery.RangeSql && !FQuery.MapCopy && source.Take(AFilename)) {
        const qsizetype base = FData.size();
        if (ReadFile(AFilename, AFilename, true, AProfile, true) && source.Unchanged())
            return;
        FData.resize(base);
    }
    TWorkingCopy copy;
    const bool isCopy = copy.Make(AFilename, FTemp, TWorkingCopy::CacheFolder());
    // A database too large to copy is there and is not read: the scan says so.
    if (!copy.SkipReason().isEmpty()) {
        ReportReadFailure(BrowserID(), AFilename, QStringLiteral("not read: %1").arg(copy.SkipReason()));
        return;
    }
    // Neither a copy nor a regular file to read in place (a folder the search listed, a FIFO).
    if (!isCopy && !QFileInfo(AFilename).isFile()) {
        logging::Skipped(lcReaders, AFilename, QStringLiteral("not a regular file"));
        return;
    }
    ReadFile(AFilename, isCopy ? copy.FileName() : AFilename, !isCopy, AProfile, false);
}

bool TQVT_SQLiteReader::ReadFile(const QString &AFilename, const QString &AWorkingFile, bool AInPlace,
                                 const QString &AProfile, bool ATrial)
{
    TDatabaseCloser closer;
    try {
        closer.Database = OpenDatabase(AWorkingFile, AInPlace);
        if (!closer.Database) {
            if (!ATrial)
                ReportReadFailure(BrowserID(), AFilename, QStringLiteral("cannot be opened as an SQLite database"));
            return false;
        }
        sqlite3_busy_timeout(closer.Database, kBusyTimeoutMs);
        RunPragma(closer.Database, "PRAGMA synchronous=NORMAL");
        if (!AInPlace) {
            // Only a private copy is mapped: nobody else can shorten it under the mapping.
            if (FQuery.MapCopy)
                RunPragma(closer.Database,
                          "PRAGMA mmap_size=" + QByteArray::number(qMin(QFileInfo(AWorkingFile).size(), kMaxMappedBytes)));
            // The copy is deleted after the read: folding its WAL into it on close is wasted work.
            sqlite3_db_config(closer.Database, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        }
        sqlite3_prepare_v2(closer.Database, FQuery.Sql, -1, &closer.Statement, nullptr);
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        if (ATrial)
            return false;
        // The failure goes on to the caller, now naming the database it came from.
        if (!FQuery.CatchOpenErrors)
            throw ESourceError<EFOpenError>(QString::fromUtf8(e.what()), AFilename, QString::fromUtf8(e.what()));
        ReportReadFailure(BrowserID(), AFilename, QStringLiteral("could not be opened"));
        return false;
    } catch (...) {
        if (ATrial)
            return false;
        if (!FQuery.CatchOpenErrors)
            throw;
        ReportReadFailure(BrowserID(), AFilename, QStringLiteral("could not be opened"));
        return false;
    }
    if (!closer.Statement) {
        if (!ATrial)
            ReportReadFailure(BrowserID(), AFilename,
                              QStringLiteral("not a history database (%1)").arg(QString::fromUtf8(sqlite3_errmsg(closer.Database))));
        return false;
    }

    if (FQuery.RangeSql && ReadInRanges(closer.Database, AWorkingFile, AInPlace, AProfile))
        return true;
    // A trial reads in ranges only: a query read row by row hands its records on as they come.
    if (ATrial)
        return false;

    // One buffer for every row: each row sets all five fields anew, the rest stay zero.
    TLocalOffsetCache offsets;
    TURLRecord record;
    record.Profile = AProfile;
    const bool toLocal = ConvertTimeToLocal();
    record._TimeKind = TimeKindOf(FQuery.TimeSource, toLocal);
    sqlite3_stmt *statement = closer.Statement;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        record._ID = IdText(sqlite3_column_int(statement, 0));
        record.URL = RecordTextColumn(statement, 1);
        record.Title = RecordTextColumn(statement, 2);
        record.VisitCount = static_cast<uint32_t>(sqlite3_column_int(statement, 3));
        record.LastVisited = SourceTime(FQuery.TimeConversion, sqlite3_column_int64(statement, 4), toLocal, record._LastOffset);
        AddRecord(record);
        RecordsRead(false);
    }
    RecordsRead(true);
    if (const int status = sqlite3_errcode(closer.Database); status != SQLITE_DONE && status != SQLITE_OK && status != SQLITE_ROW)
        ReportReadFailure(BrowserID(), AFilename,
                          QStringLiteral("reading stopped after %1 records (%2)")
                             .arg(RecordCount())
                             .arg(QString::fromUtf8(sqlite3_errmsg(closer.Database))));
    return true;
}

// SQLite's sort is stable: rows of the same time leave it in the order the scan met them, which
// for a whole-table scan is rowid order. So the order of the query is the rows of every range, one
// range after the other, sorted by time, descending, ties by their place in that sequence. That
// holds only for the plan checked here and for times that are all integers; anything else, or any
// failure, leaves the query to be read as it is.
bool TQVT_SQLiteReader::ReadInRanges(sqlite3 *ADatabase, const QString &AWorkingFile, bool AInPlace, const QString &AProfile)
{
    const QByteArray table = FQuery.RangeTable;
    if (QueryPlan(ADatabase, FQuery.Sql) != QStringList{QStringLiteral("SCAN ") + table, QStringLiteral("USE TEMP B-TREE FOR ORDER BY")} ||
        QueryPlan(ADatabase, FQuery.RangeSql) !=
            QStringList{QStringLiteral("SEARCH ") + table + QStringLiteral(" USING INTEGER PRIMARY KEY (rowid>? AND rowid<?)")})
        return false;
    int64_t first = 0, last = 0;
    if (!QueryInteger(ADatabase, "select min(rowid) from " + table, first) ||
        !QueryInteger(ADatabase, "select max(rowid) from " + table, last) || last < first) {
        // No rowid at all: an empty table, which the query reads as no rows too.
        int64_t rows = -1;
        return QueryInteger(ADatabase, "select count(*) from " + table, rows) && rows == 0;
    }

    // A part of at least a few MiB of the file: a small database is read on this thread alone.
    const size_t fileParts = size_t(std::max<qint64>(1, QFileInfo(AWorkingFile).size() / kMinPartBytes));
    const unsigned threads = WorkerCount(fileParts, kMaxRangeThreads);
    const size_t parts = std::min(fileParts, size_t(threads) * kPartsPerThread);
    // The width of a part, in unsigned arithmetic: the rowids may span the whole 64-bit range.
    const uint64_t span = uint64_t(last) - uint64_t(first);
    const uint64_t width = span / parts + 1;

    // A row as it came, its texts whole in the part's blocks (size -1: NULL).
    struct TRow {
        int64_t Time;
        const char *Url, *Title;
        int UrlSize, TitleSize;
        int Id;
        uint32_t VisitCount;
    };
    TTextStore texts;
    std::vector<std::vector<TRow>> read(parts);
    std::atomic<bool> failed{false};
    const char *rangeSql = FQuery.RangeSql;
    const qint64 fileBytes = QFileInfo(AWorkingFile).size();
    const qint64 mappedBytes = AInPlace ? 0 : qMin(fileBytes, kMaxMappedBytes);
    auto readPart = [&](size_t AIndex) {
        if (failed || uint64_t(AIndex) * width > span)
            return;
        const int64_t from = int64_t(uint64_t(first) + uint64_t(AIndex) * width);
        const int64_t to = uint64_t(AIndex + 1) * width - 1 >= span ? last : int64_t(uint64_t(from) + width - 1);
        // Every part its own connection: SQLite connections are not shared between threads.
        // The base's open, not an override: this is the file the reader has opened already.
        TDatabaseCloser closer;
        closer.Database = TQVT_SQLiteReader::OpenDatabase(AWorkingFile, AInPlace);
        if (!closer.Database) {
            failed = true;
            return;
        }
        sqlite3_busy_timeout(closer.Database, kBusyTimeoutMs);
        if (!AInPlace) {
            sqlite3_db_config(closer.Database, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            // Mapped, the threads take their pages without a copy or an allocation each, which
            // SQLite counts under one lock.
            RunPragma(closer.Database, "PRAGMA mmap_size=" + QByteArray::number(mappedBytes));
        } else {
            // Read where it is, pages come through the connection's cache: a range is met once, in
            // order, so a few pages (the path from the root) are enough, taken again and again
            // instead of a fresh allocation each, which SQLite counts under one lock.
            RunPragma(closer.Database, "PRAGMA cache_size=" + QByteArray::number(kRangeCachePages));
        }
        if (sqlite3_prepare_v2(closer.Database, rangeSql, -1, &closer.Statement, nullptr) != SQLITE_OK || !closer.Statement ||
            sqlite3_bind_int64(closer.Statement, 1, from) != SQLITE_OK || sqlite3_bind_int64(closer.Statement, 2, to) != SQLITE_OK) {
            failed = true;
            return;
        }
        std::vector<TRow> &rows = read[AIndex];
        // Room for the rows the range can hold, as far as its share of the file can: what is
        // not taken is never touched. The span is unsigned: the last range may run to the largest rowid.
        const uint64_t span = uint64_t(to) - uint64_t(from), share = uint64_t(fileBytes) / parts / kMinRowBytes;
        rows.reserve(size_t(span < share ? span + 1 : share));
        TTextStore::TCursor cursor;
        auto text = [&](int AColumn, const char *&AAt, int &ASize) {
            const char *value = reinterpret_cast<const char *>(sqlite3_column_text(closer.Statement, AColumn));
            ASize = value ? sqlite3_column_bytes(closer.Statement, AColumn) : -1;
            // An empty text is not NULL: it points somewhere.
            AAt = ASize > 0 ? texts.Add(cursor, value, size_t(ASize)) : "";
        };
        sqlite3_stmt *statement = closer.Statement;
        int status;
        while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
            if (sqlite3_column_type(statement, 4) != SQLITE_INTEGER) {
                failed = true;
                return;
            }
            TRow row;
            row.Time = sqlite3_column_int64(statement, 4);
            row.Id = sqlite3_column_int(statement, 0);
            text(1, row.Url, row.UrlSize);
            text(2, row.Title, row.TitleSize);
            row.VisitCount = static_cast<uint32_t>(sqlite3_column_int(statement, 3));
            rows.push_back(row);
        }
        texts.GiveBack(cursor);
        if (status != SQLITE_DONE)
            failed = true;
    };

    // A row's place: its part and its index there. Ordered by time, descending, then by place.
    struct TPlace {
        int64_t Time;
        uint32_t Part, Row;
    };
    const auto before = [](const TPlace &a, const TPlace &b) {
        return a.Time != b.Time ? a.Time > b.Time : (a.Part != b.Part ? a.Part < b.Part : a.Row < b.Row);
    };
    std::vector<TPlace> order;
    const qsizetype base = FData.size();
    try {
        ForEachOnThreads(parts, threads, readPart);
        if (failed)
            return false;
        // Each part sorted by itself, then merged pairwise, neighbours with neighbours.
        std::vector<size_t> bounds{0};
        for (const std::vector<TRow> &rows : read)
            bounds.push_back(bounds.back() + rows.size());
        const size_t count = bounds.back();
        // Large blocks filled at once: huge pages, where the system gives them on request.
        const auto sized = [count](std::vector<TPlace> &AList) {
            AList.reserve(count);
            AdviseHugePages(AList.data(), count * sizeof(TPlace));
            AList.resize(count);
        };
        sized(order);
        ForEachOnThreads(parts, threads, [&](size_t AIndex) {
            const std::vector<TRow> &rows = read[AIndex];
            for (size_t i = 0; i < rows.size(); ++i)
                order[bounds[AIndex] + i] = {rows[i].Time, uint32_t(AIndex), uint32_t(i)};
            std::sort(order.begin() + qsizetype(bounds[AIndex]), order.begin() + qsizetype(bounds[AIndex + 1]), before);
        });
        std::vector<TPlace> merged;
        sized(merged);
        while (bounds.size() > 2) {
            std::vector<size_t> next;
            ForEachOnThreads(bounds.size() / 2, threads, [&](size_t AIndex) {
                const size_t a = bounds[2 * AIndex], b = bounds[2 * AIndex + 1];
                const size_t c = 2 * AIndex + 2 < bounds.size() ? bounds[2 * AIndex + 2] : b;
                std::merge(order.begin() + qsizetype(a), order.begin() + qsizetype(b), order.begin() + qsizetype(b),
                           order.begin() + qsizetype(c), merged.begin() + qsizetype(a), before);
            });
            for (size_t i = 0; i < bounds.size(); i += 2)
                next.push_back(bounds[i]);
            if (next.back() != count)
                next.push_back(count);
            bounds = std::move(next);
            order.swap(merged);
        }

        // The records are added first, empty but for what every row shares, then filled on
        // several threads, slice by slice in their final order, so that each thread's strings lie
        // together.
        const bool toLocal = ConvertTimeToLocal();
        TURLRecord shared;
        shared.Profile = AProfile;
        shared._TimeKind = TimeKindOf(FQuery.TimeSource, toLocal);
        FData.reserve(base + qsizetype(count));
        AdviseHugePages(FData.data() + base, count * sizeof(TURLRecord));
        for (size_t i = 0; i < count; ++i)
            AddRecord(shared);
        TURLRecord *records = FData.data() + base;
        const TTimeConversion convert = FQuery.TimeConversion;
        constexpr size_t kSlice = 4096;
        ForEachOnThreads((count + kSlice - 1) / kSlice, threads, [&](size_t AIndex) {
            TLocalOffsetCache offsets;
            const auto string = [](const char *AAt, int ASize) {
                return ASize < 0 ? TCompactText() : TCompactText::FromUtf8(AAt, ASize);
            };
            // The rows and their texts are met in the order of time, not where they lie: each is
            // asked for some records ahead, so that its cache misses overlap with the work.
            const auto rowAt = [&](size_t AAt) -> const TRow & { return read[order[AAt].Part][order[AAt].Row]; };
            constexpr size_t kAhead = 8;
            for (size_t i = AIndex * kSlice, end = std::min(count, i + kSlice); i < end; ++i) {
                if (i + 2 * kAhead < end)
                    __builtin_prefetch(&rowAt(i + 2 * kAhead));
                if (i + kAhead < end) {
                    const TRow &ahead = rowAt(i + kAhead);
                    __builtin_prefetch(ahead.Url);
                    __builtin_prefetch(ahead.Url + 64);
                    __builtin_prefetch(ahead.Title);
                }
                const TRow &row = rowAt(i);
                TURLRecord &record = records[i];
                record._ID = IdText(row.Id);
                record.URL = string(row.Url, row.UrlSize);
                record.Title = string(row.Title, row.TitleSize);
                record.VisitCount = row.VisitCount;
                record.LastVisited = SourceTime(convert, row.Time, toLocal, record._LastOffset);
            }
        });
    } catch (const std::exception &) {
        // Out of memory: nothing of this database stays, the query is read as it is.
        if (FData.size() > base)
            FData.resize(base);
        return false;
    }
    return true;
}
