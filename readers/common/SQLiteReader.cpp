#include "readers/common/SQLiteReader.h"
#include "support/ExaminedFolder.h"
#include "readers/common/BrowserPlaces.h"
#include "readers/common/ReadFailures.h"
#include "readers/common/WorkingCopy.h"
#include "readers/common/Zentu_SqLite3Api.h"
#include "platform/Errors.h"
#include "platform/Logging.h"
#include <QByteArrayAlgorithms>
#include <QFileInfo>

namespace {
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

// Text up to the first NUL, as a C string would end; NULL gives an empty string.
QString TextColumn(sqlite3_stmt *AStatement, int AColumn)
{
    const char *text = reinterpret_cast<const char *>(sqlite3_column_text(AStatement, AColumn));
    if (!text)
        return QString();
    const int bytes = sqlite3_column_bytes(AStatement, AColumn);
    return QString::fromUtf8(text, qsizetype(qstrnlen(text, size_t(bytes))));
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
        sqlite3_open_v2(FileUri(AFilename, "?immutable=1").constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                        nullptr);
    else
        sqlite3_open_v2(AFilename.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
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
    TWorkingCopy copy;
    const bool isCopy = copy.Make(AFilename, FTemp, FCopyBesideSource, TWorkingCopy::CacheFolder());
    if (!copy.SkipReason().isEmpty()) {
        logging::Skipped(lcReaders, AFilename, copy.SkipReason());
        return;
    }
    // Neither a copy nor a regular file to read in place (a folder the search listed, a FIFO).
    if (!isCopy && !QFileInfo(AFilename).isFile()) {
        logging::Skipped(lcReaders, AFilename, QStringLiteral("not a regular file"));
        return;
    }

    TDatabaseCloser closer;
    try {
        closer.Database = OpenDatabase(isCopy ? copy.FileName() : AFilename, !isCopy);
        if (!closer.Database) {
            ReportReadFailure(BrowserID(), AFilename, QStringLiteral("cannot be opened as an SQLite database"));
            return;
        }
        sqlite3_busy_timeout(closer.Database, kBusyTimeoutMs);
        RunPragma(closer.Database, "PRAGMA synchronous=NORMAL");
        if (isCopy) {
            // Only a private copy is mapped: nobody else can shorten it under the mapping.
            if (FQuery.MapCopy)
                RunPragma(closer.Database,
                          "PRAGMA mmap_size=" + QByteArray::number(qMin(QFileInfo(copy.FileName()).size(), kMaxMappedBytes)));
            // The copy is deleted after the read: folding its WAL into it on close is wasted work.
            sqlite3_db_config(closer.Database, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        }
        sqlite3_prepare_v2(closer.Database, FQuery.Sql, -1, &closer.Statement, nullptr);
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        // The failure goes on to the caller, now naming the database it came from.
        if (!FQuery.CatchOpenErrors)
            throw ESourceError<EFOpenError>(QString::fromUtf8(e.what()), AFilename, QString::fromUtf8(e.what()));
        ReportReadFailure(BrowserID(), AFilename, QStringLiteral("could not be opened"));
        return;
    } catch (...) {
        if (!FQuery.CatchOpenErrors)
            throw;
        ReportReadFailure(BrowserID(), AFilename, QStringLiteral("could not be opened"));
        return;
    }
    if (!closer.Statement) {
        ReportReadFailure(BrowserID(), AFilename,
                          QStringLiteral("not a history database (%1)").arg(QString::fromUtf8(sqlite3_errmsg(closer.Database))));
        return;
    }

    // One buffer for every row: each row sets all five fields anew, the rest stay zero.
    TURLRecord record;
    record.Profile = AProfile;
    const bool toLocal = ConvertTimeToLocal();
    record._TimeKind = TimeKindOf(FQuery.TimeSource, toLocal);
    sqlite3_stmt *statement = closer.Statement;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        record._ID = QString::number(sqlite3_column_int(statement, 0));
        record.URL = TextColumn(statement, 1);
        record.Title = TextColumn(statement, 2);
        record.VisitCount = static_cast<uint32_t>(sqlite3_column_int(statement, 3));
        record.LastVisited = FQuery.TimeConversion(toLocal, sqlite3_column_int64(statement, 4));
        AddRecord(record);
    }
    if (const int status = sqlite3_errcode(closer.Database); status != SQLITE_DONE && status != SQLITE_OK && status != SQLITE_ROW)
        ReportReadFailure(BrowserID(), AFilename,
                          QStringLiteral("reading stopped after %1 records (%2)")
                             .arg(RecordCount())
                             .arg(QString::fromUtf8(sqlite3_errmsg(closer.Database))));
}
