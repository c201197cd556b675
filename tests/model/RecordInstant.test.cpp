#include "model/RecordInstant.h"
#include "tests/TestSupport.h"
#include <gtest/gtest.h>

namespace {
TDateTime Civil(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond = 0)
{
    TDateTime value = 0;
    EXPECT_TRUE(TryEncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, ASecond, 0, value));
    return value;
}
} // namespace

// Three visits around Berlin's 2026-10-25 change (02:00-03:00 local comes twice): the local times
// are 02:30:01 (+2), 02:10:00 (+1) and 02:30:01 (+1); their offsets give each its instant back.
TEST(RecordInstant, ReadersKeepTheOffsetOfEachTime)
{
    ScopedTimeZone tz("Europe/Berlin");
    struct Case { TDateTime Utc; const char *Local; int16_t Offset; };
    const Case cases[] = {
        {Civil(2026, 10, 25, 0, 30, 1), "2026-10-25 02:30:01.000", 120},
        {Civil(2026, 10, 25, 1, 10, 0), "2026-10-25 02:10:00.000", 60},
        {Civil(2026, 10, 25, 1, 30, 1), "2026-10-25 02:30:01.000", 60},
    };
    for (const Case &c : cases) {
        TURLRecord r;
        r.LastVisited = StoreUtcTime(c.Utc, true, r._LastOffset);
        EXPECT_EQ(FormatDateTime(r.LastVisited), QLatin1String(c.Local));
        EXPECT_EQ(r._LastOffset, c.Offset);
        EXPECT_EQ(LastInstant(r), c.Utc);
        r._LastOffset = kUnknownOffset;
        r.LastVisited = StoreUtcTime(c.Utc, false, r._LastOffset);
        r._TimeKind = TTimeKind::Utc;
        EXPECT_EQ(r.LastVisited, c.Utc) << "with --utc the time is kept as it is";
        EXPECT_EQ(LastInstant(r), c.Utc);
    }
    int16_t offset = 5;
    EXPECT_EQ(StoreUtcTime(0, true, offset), 0.0) << "no time stays no time";
}

TEST(RecordInstant, LocalTimeWithoutOffsetByTheOneRule)
{
    ScopedTimeZone tz("Europe/Berlin");
    TURLRecord r;
    r._TimeKind = TTimeKind::Local;
    // A later stretch asked first must not change which occurrence the repeated hour takes.
    r.LastVisited = Civil(2026, 10, 25, 3, 30);
    EXPECT_EQ(LastInstant(r), Civil(2026, 10, 25, 2, 30));
    r.LastVisited = Civil(2026, 10, 25, 2, 30, 1);
    EXPECT_EQ(LastInstant(r), Civil(2026, 10, 25, 0, 30, 1));
    r.LastVisited = Civil(2026, 3, 29, 2, 30);
    EXPECT_EQ(LastInstant(r), Civil(2026, 3, 29, 1, 30)) << "skipped: the offset before the gap";
    r.LastVisited = 0;
    EXPECT_EQ(LastInstant(r), 0.0);
}

// A file's local times in the zone that wrote it, here New York, read in Berlin.
TEST(RecordInstant, LoadedTimesTakeTheirFilesZone)
{
    ScopedTimeZone tz("Europe/Berlin");
    std::vector<TURLRecord> records(3);
    records[0].LastVisited = Civil(2026, 7, 1, 12, 0);   // EDT, -4
    records[0].FirstVisited = Civil(2026, 1, 1, 12, 0);  // EST, -5
    records[1].LastVisited = Civil(2026, 11, 1, 1, 30);  // twice: the earlier, -4
    records[2].LastVisited = 0;
    ResolveOffsets(records.data(), qsizetype(records.size()), TTimeKind::Local, "America/New_York");
    EXPECT_EQ(LastInstant(records[0]), Civil(2026, 7, 1, 16, 0));
    EXPECT_EQ(FirstInstant(records[0]), Civil(2026, 1, 1, 17, 0));
    EXPECT_EQ(records[0]._LastOffset, -240);
    EXPECT_EQ(LastInstant(records[1]), Civil(2026, 11, 1, 5, 30));
    EXPECT_EQ(LastInstant(records[2]), 0.0);
    ResolveOffsets(records.data(), qsizetype(records.size()), TTimeKind::Utc, QByteArray());
    EXPECT_EQ(LastInstant(records[0]), Civil(2026, 7, 1, 12, 0)) << "UTC times are their instants";
    EXPECT_EQ(records[0]._TimeKind, TTimeKind::Utc);
}
