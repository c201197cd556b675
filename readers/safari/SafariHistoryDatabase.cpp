#include "readers/safari/SafariHistoryDatabase.h"
#include "readers/common/Zentu_SqLite3Api.h"
#include "support/Timestamps.h"
#include <QFile>
#include <QFileInfo>
#include <limits>

namespace {
// visit_time is a real number of seconds since 2001-01-01 UTC; the query hands it over as whole
// microseconds, which a TDateTime holds no finer anyway.
const char kVisitsQuery[] =
    "SELECT history_visits.id, history_items.url, history_visits.title, history_items.visit_count, "
    "CAST(round(history_visits.visit_time * 1000000) AS INTEGER) "
    "FROM history_visits JOIN history_items ON history_items.id = history_visits.history_item "
    "ORDER BY history_visits.visit_time DESC";

TDateTime SafariTimeToDateTime(bool AToLocal, int64_t AMicroseconds)
{
    // Outside the file-time range (before 1601, or beyond what 64 bits of 100 ns hold) there is
    // no time to give.
    constexpr int64_t kEarliest = -static_cast<int64_t>(FILETIME_2001 / 10);
    constexpr int64_t kLatest = static_cast<int64_t>((std::numeric_limits<int64_t>::max() - FILETIME_2001) / 10);
    if (AMicroseconds < kEarliest || AMicroseconds > kLatest)
        return 0;
    const int64_t ticks = static_cast<int64_t>(FILETIME_2001) + AMicroseconds * 10;
    return FileTimeToDateTime(static_cast<uint64_t>(ticks), AToLocal);
}

const char kSQLiteMagic[] = "SQLite format 3";  // and its terminating zero: 16 bytes
} // namespace

TQVT_SafariDatabase::TQVT_SafariDatabase(QObject *AOwner)
    : TQVT_SQLiteReader(AOwner, bidSafari, {kVisitsQuery, &SafariTimeToDateTime, TTimeSource::SafariDatabase, true, true})
{
    // Safari's databases come only from examined folders or files named to the reader: nothing
    // beside them is touched.
    FRemovesOldCopies = false;
}

void TQVT_SafariDatabase::ReadDatabase(const QString &AFilename)
{
    LoadSQLiteLibrary(FSQLITEDLL);
    ReadHistoryDatabase(AFilename);
}

void TQVT_SafariDatabase::RefreshData()
{
    for (const QString &file : QStringList(FFiles))
        ReadDatabase(file);
    Sort(false);
    SetDataAvailable(RecordCount() > 0);
}

bool TQVT_SafariDatabase::IsSQLiteFile(const QString &AFilename)
{
    // A FIFO would block the open.
    if (!QFileInfo(AFilename).isFile())
        return false;
    QFile file(AFilename);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(sizeof kSQLiteMagic) == QByteArray(kSQLiteMagic, sizeof kSQLiteMagic);
}
