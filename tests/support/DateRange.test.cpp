#include "support/DateRange.h"
#include "tests/TestSupport.h"
#include <gtest/gtest.h>

namespace {
TDateTime At(int AYear, int AMonth, int ADay, int AHour = 0, int AMinute = 0, int ASecond = 0, int AMs = 0)
{
    TDateTime value = 0;
    // EXPECT and not ASSERT: the ASSERT macros need a void function. After a failure the caller
    // still gets a value and the test goes on.
    EXPECT_TRUE(TryEncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, ASecond, AMs, value));
    return value;
}

} // namespace

TEST(DateRange, ParseBoundTable)
{
    ScopedTimeZone tz("UTC");
    struct Case { const char *text; bool until; bool ok; TDateTime value; };
    // 2024-03-01 is day 45352; its end as a bound is the next midnight, 45353.
    const Case cases[] = {
        {"2024-03-01", false, true, 45352},
        {"2024-03-01", true, true, 45353},
        {" 2024-03-01 ", false, true, 45352},
        {"2024-03-01T06:00", false, true, 45352.25},
        {"2024-03-01T06:00", true, true, 45352.25},   // a time is the bound itself
        {"2024-03-01 18:00:00", false, true, 45352.75},
        {"2024-03-01T00:00:00.500", false, true, 45352 + 0.5 / 86400},
        {"2024-02-30", false, false, 0},
        {"2024-3-1", false, false, 0},
        {"yesterday", false, false, 0},
        {"", false, false, 0},
        {"2024-03-01T25:00", false, false, 0},
    };
    for (const Case &c : cases) {
        TDateTime value = 0;
        EXPECT_EQ(ParseDateBound(QString::fromLatin1(c.text), c.until, false, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NEAR(value, c.value, 1e-9) << c.text;
        }
    }
}

// Bounds are instants: a zoned time is its UTC moment; an unzoned one is a wall-clock time of
// this machine's zone (Berlin: +1 in March, and 2026-10-25 02:00-03:00 twice), or UTC when asked.
TEST(DateRange, BoundsAreInstants)
{
    ScopedTimeZone tz("Europe/Berlin");
    struct Case { const char *Text; bool UnzonedIsUtc; TDateTime Value; };
    const Case cases[] = {
        {"2024-03-01T12:00:00Z", false, At(2024, 3, 1, 12)},
        {"2024-03-01T12:00:00Z", true, At(2024, 3, 1, 12)},
        {"2024-03-01T13:00:00+01:00", false, At(2024, 3, 1, 12)},
        {"2024-03-01T07:00-0500", false, At(2024, 3, 1, 12)},
        {"2024-03-01T13:00", false, At(2024, 3, 1, 12)},
        {"2024-03-01T13:00", true, At(2024, 3, 1, 13)},
        {"2024-03-01", false, At(2024, 2, 29, 23)},
        {"2026-10-25T02:30", false, At(2026, 10, 25, 0, 30)},  // the earlier of the two
        {"2026-03-29T02:30", false, At(2026, 3, 29, 1, 30)},   // skipped: the offset before the gap
    };
    for (const Case &c : cases) {
        TDateTime value = 0;
        ASSERT_TRUE(ParseDateBound(QString::fromLatin1(c.Text), false, c.UnzonedIsUtc, value)) << c.Text;
        EXPECT_EQ(FormatDateTime(value), FormatDateTime(c.Value)) << c.Text << (c.UnzonedIsUtc ? " utc" : "");
    }
}

TEST(DateRange, ContainsIsHalfOpen)
{
    ScopedTimeZone tz("UTC");
    const TDateRange day = TDateRange::Days(At(2024, 3, 1, 15), At(2024, 3, 2, 1));
    EXPECT_EQ(day.From, At(2024, 3, 1));
    EXPECT_EQ(day.Until, At(2024, 3, 3)) << "the last day is included whole";
    EXPECT_TRUE(day.Contains(At(2024, 3, 1)));
    EXPECT_TRUE(day.Contains(At(2024, 3, 2, 23, 59, 59, 999)));
    EXPECT_FALSE(day.Contains(At(2024, 3, 3)));
    EXPECT_FALSE(day.Contains(At(2024, 2, 29, 23, 59, 59)));
    EXPECT_TRUE(TDateRange().IsAll());
    EXPECT_TRUE(TDateRange().Contains(0)) << "no bounds: a zero time too";
}

TEST(DateRange, LastDaysCountsToday)
{
    ScopedTimeZone tz("UTC");
    // Seven days up to Friday 2024-03-08 14:00: from Saturday 2024-03-02 on, no end.
    const TDateRange week = TDateRange::LastDays(7, At(2024, 3, 8, 14));
    EXPECT_EQ(week.From, At(2024, 3, 2));
    EXPECT_FALSE(week.HasUntil);
    EXPECT_TRUE(week.Contains(At(2024, 3, 9, 1)));
    EXPECT_FALSE(week.Contains(At(2024, 3, 1, 23)));
}

TEST(DateRange, LocalDaysAreTheirInstants)
{
    ScopedTimeZone tz("Europe/Berlin");
    // 2026-10-25 is 25 hours long in Berlin: from 2026-10-24 22:00 UTC to 2026-10-25 23:00 UTC.
    const TDateRange day = TDateRange::Days(At(2026, 10, 25, 15), At(2026, 10, 25, 15));
    EXPECT_EQ(FormatDateTime(day.From), FormatDateTime(At(2026, 10, 24, 22)));
    EXPECT_EQ(FormatDateTime(day.Until), FormatDateTime(At(2026, 10, 25, 23)));
}
