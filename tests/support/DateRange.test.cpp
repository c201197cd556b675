/*
 * Checks how date texts become bounds of a time range, and how ranges are built and tested for
 * membership. Times are TDateTime day counts, so expected values are either plain numbers or made
 * by At from calendar parts. Text goes through ParseDateBound, whole ranges through Days and
 * LastDays. A last day given as a date ends at the midnight after it, which is why Contains must
 * leave the end itself out.
 */
#include "support/DateRange.h"
#include <QDateTime>
#include <QTimeZone>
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

// The offset of local time from UTC at a moment, in days, as this machine's zone has it.
double LocalOffsetDays(int AYear, int AMonth, int ADay, int AHour)
{
    const QDateTime utc(QDate(AYear, AMonth, ADay), QTime(AHour, 0), QTimeZone::utc());
    // The offset comes in seconds, so an hour ahead of UTC gives 3600 / 86400, about 0.0417 days.
    return utc.toLocalTime().offsetFromUtc() / 86400.0;
}
} // namespace

TEST(DateRange, ParseBoundTable)
{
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
            // The tolerance of 1e-9 day is under 0.1 ms, so the half second in the table, about
            // 5.8e-6 day, still counts.
            EXPECT_NEAR(value, c.value, 1e-9) << c.text;
        }
    }
}

TEST(DateRange, ZonedTimesComeToTheRecordsTime)
{
    TDateTime value = 0;
    ASSERT_TRUE(ParseDateBound(QStringLiteral("2024-03-01T12:00:00Z"), false, true, value));
    EXPECT_NEAR(value, At(2024, 3, 1, 12), 1e-9) << "UTC records keep a UTC time";
    ASSERT_TRUE(ParseDateBound(QStringLiteral("2024-03-01T13:00:00+01:00"), false, true, value));
    EXPECT_NEAR(value, At(2024, 3, 1, 12), 1e-9) << "+01:00 is an hour ahead of UTC";
    ASSERT_TRUE(ParseDateBound(QStringLiteral("2024-03-01T12:00:00Z"), false, false, value));
    EXPECT_NEAR(value, At(2024, 3, 1, 12) + LocalOffsetDays(2024, 3, 1, 12), 1e-9) << "local records: local time";
}

TEST(DateRange, ContainsIsHalfOpen)
{
    // Days drops both times of day: 15:00 on the 1st goes back to midnight, 01:00 on the 2nd goes
    // on to midnight of the 3rd.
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
    // Seven days up to Friday 2024-03-08 14:00: from Saturday 2024-03-02 on, no end.
    const TDateRange week = TDateRange::LastDays(7, At(2024, 3, 8, 14));
    // Today is the seventh day, so the start is six days back, 8 - 6 = 2, at midnight and not at
    // 14:00.
    EXPECT_EQ(week.From, At(2024, 3, 2));
    EXPECT_FALSE(week.HasUntil);
    EXPECT_TRUE(week.Contains(At(2024, 3, 9, 1)));
    EXPECT_FALSE(week.Contains(At(2024, 3, 1, 23)));
}
