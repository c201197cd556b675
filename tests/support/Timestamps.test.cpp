#include "support/Timestamps.h"
#include "tests/TestSupport.h"
#include <gtest/gtest.h>
#include <vector>

namespace {
// A day number (worked out by hand or with a calendar) plus a clock time, composed the way the
// type is defined: before day 0 the time of day is subtracted.
TDateTime Dt(int ADay, int AHour = 0, int AMinute = 0, int ASecond = 0, int AMs = 0)
{
    const double time = ((AHour * 60.0 + AMinute) * 60.0 + ASecond) * 1000.0 + AMs;
    return ADay < 0 ? ADay - time / 86400000.0 : ADay + time / 86400000.0;
}

constexpr double kHour = 1.0 / 24.0;
constexpr uint64_t kTicksPerMs = 10000;
// 1601-01-01 to 10000-01-01 is 3,067,671 days of 864,000,000,000 ticks.
constexpr uint64_t kFileTime10000 = 2650467744000000000ULL;

TSystemTime Rule(uint16_t AMonth, uint16_t ADayOfWeek, uint16_t AOccurrence, uint16_t AHour)
{
    TSystemTime r;
    r.wMonth = AMonth;
    r.wDayOfWeek = ADayOfWeek;
    r.wDay = AOccurrence;
    r.wHour = AHour;
    return r;
}
} // namespace

TEST(TimestampsFileTimeToDateTime, ReferencePoints)
{
    EXPECT_EQ(FileTimeToDateTime(0, false), -109205.0);
    EXPECT_EQ(FileTimeToDateTime(FILETIME_1970, false), 25569.0);
    EXPECT_EQ(FileTimeToDateTime(FILETIME_2001, false), 36892.0);
    // Half a day after 1601-01-01 is -109205.5, not -109204.5.
    EXPECT_EQ(FileTimeToDateTime(432000000000ULL, false), -109205.5);
}

TEST(TimestampsFileTimeToDateTime, SubMillisecondTicksAreDropped)
{
    const uint64_t base = FILETIME_2001 + 123456789 * kTicksPerMs;
    EXPECT_EQ(FileTimeToDateTime(base + 9999, false), FileTimeToDateTime(base, false));
    EXPECT_EQ(FileTimeToDateTime(9999, false), -109205.0);
    EXPECT_NE(FileTimeToDateTime(base + kTicksPerMs, false), FileTimeToDateTime(base, false));
}

TEST(TimestampsFileTimeToDateTime, FailuresGiveZero)
{
    EXPECT_EQ(FileTimeToDateTime(1ULL << 63, false), 0.0);
    EXPECT_EQ(FileTimeToDateTime(~0ULL, true), 0.0);
    EXPECT_EQ(FileTimeToDateTime((1ULL << 63) - 1, false), 0.0); // the year 30828
    EXPECT_EQ(FileTimeToDateTime(kFileTime10000, false), 0.0);
    EXPECT_EQ(FileTimeToDateTime(kFileTime10000 - 1, false), Dt(2958465, 23, 59, 59, 999));
}

TEST(TimestampsSourceFormats, ReferenceValues)
{
    // 13,000,000,000,000,000 us from 1601 is 1,355,526,400 s after 1970: 2012-12-14 (day 41257) 23:06:40.
    EXPECT_EQ(ChromiumTimeToDateTime(false, 13000000000000000LL), Dt(41257, 23, 6, 40));
    EXPECT_EQ(MicrosecondsToDateTime(false, 1600000000000000LL), Dt(44087, 12, 26, 40)); // 2020-09-13
    // Read from 1970 this lands in 2391, so it is read from 1601: 2022-06-18.
    EXPECT_EQ(MicrosecondsToDateTime(false, 13300000000000000LL), Dt(44730, 4, 26, 40));
    EXPECT_EQ(MicrosecondsToDateTime(false, 0), 25569.0);
    EXPECT_EQ(AbsoluteTimeToDateTime(false, 600000000), Dt(43836, 10, 40)); // 2020-01-06
    EXPECT_EQ(AbsoluteTimeToDateTime(false, 0), 36892.0);
    EXPECT_DOUBLE_EQ(UnixTimeToDateTime(1000000000), Dt(37143, 1, 46, 40)); // 2001-09-09
    EXPECT_EQ(UnixTimeToDateTime(0), 25569.0);
}

TEST(TimestampsSourceFormats, PRTimeInAFutureYearIsReadFrom1601)
{
    // 2200-01-01 from 1970 is 7,258,118,400,000,000 us; from 1601 that is 1831-01-02, day -25199.
    EXPECT_EQ(MicrosecondsToDateTime(false, 7258118400000000LL), -25199.0);
}

TEST(TimestampsSourceFormats, NegativeValuesGiveZero)
{
    EXPECT_EQ(ChromiumTimeToDateTime(false, -1), 0.0);
    EXPECT_EQ(MicrosecondsToDateTime(false, -11644473600000001LL), 0.0); // before 1601
    EXPECT_EQ(MicrosecondsToDateTime(false, -1), Dt(25568, 23, 59, 59, 999));
    // One second before 1601 is a FILETIME of 2^64 - 10,000,000, which does not convert.
    EXPECT_EQ(AbsoluteTimeToDateTime(false, -12622780801LL), 0.0);
    EXPECT_EQ(AbsoluteTimeToDateTime(false, -12622780800LL), -109205.0);
    EXPECT_EQ(AbsoluteTimeToDateTime(false, -1), Dt(36891, 23, 59, 59));
}

TEST(TimestampsLocalTime, FixedOffsetAddsOneHour)
{
    ScopedTimeZone tz("<+01>-1");
    const uint64_t ft = FILETIME_1970 + 1234567890123ULL * kTicksPerMs;
    EXPECT_NEAR(FileTimeToDateTime(ft, true) - FileTimeToDateTime(ft, false), kHour, 1e-9);
    EXPECT_NEAR(ChromiumTimeToDateTime(true, 13000000000000000LL), Dt(41258, 0, 6, 40), 1e-9);
    EXPECT_NEAR(MicrosecondsToDateTime(true, 1600000000000000LL) - MicrosecondsToDateTime(false, 1600000000000000LL),
                kHour, 1e-9);
    EXPECT_NEAR(AbsoluteTimeToDateTime(true, 600000000) - AbsoluteTimeToDateTime(false, 600000000), kHour, 1e-9);
    EXPECT_NEAR(ConvertFileTime(true, ft) - ConvertFileTime(false, ft), kHour, 1e-9);
    EXPECT_EQ(UtcToLocalTime(Dt(45000, 12)), Dt(45000, 13));
    EXPECT_EQ(UtcToLocalCurrentZone(Dt(45000, 23, 30)), Dt(45001, 0, 30));
}

TEST(TimestampsLocalTime, RulesInForceAtTheMoment)
{
    ScopedTimeZone tz("Europe/Berlin");
    EXPECT_EQ(UtcToLocalTime(Dt(45306, 12)), Dt(45306, 13)); // 2024-01-15, standard time
    EXPECT_EQ(UtcToLocalTime(Dt(45474, 12)), Dt(45474, 14)); // 2024-07-01, daylight time
    // Clocks went forward at 2024-03-31 01:00 UTC (day 45382).
    EXPECT_EQ(UtcToLocalTime(Dt(45382, 0, 59, 59, 999)), Dt(45382, 1, 59, 59, 999));
    EXPECT_EQ(UtcToLocalTime(Dt(45382, 1)), Dt(45382, 3));
    const uint64_t summer = FILETIME_1970 + 1719835200000ULL * kTicksPerMs; // 2024-07-01 12:00 UTC
    EXPECT_EQ(FileTimeToDateTime(summer, true), Dt(45474, 14));
}

TEST(TimestampsLocalTime, HalfHourZone)
{
    ScopedTimeZone tz("Asia/Kolkata");
    EXPECT_EQ(UtcToLocalTime(Dt(45000, 20)), Dt(45001, 1, 30));
}

TEST(TimestampsLocalTime, ZeroStaysZeroThroughConvertFileTime)
{
    ScopedTimeZone tz("<+01>-1");
    EXPECT_EQ(ConvertFileTime(true, 1ULL << 63), 0.0);
}

TEST(TimestampsDateTimeToFileTime, RoundTrip)
{
    EXPECT_EQ(DateTimeToFileTime(-109205.0), 0u);
    EXPECT_EQ(DateTimeToFileTime(25569.0), FILETIME_1970);
    EXPECT_EQ(DateTimeToFileTime(Dt(41257, 23, 6, 40)), 130000000000000000ULL);
    const uint64_t ft = FILETIME_2001 + 987654321 * kTicksPerMs;
    EXPECT_EQ(DateTimeToFileTime(FileTimeToDateTime(ft, false)), ft);
    EXPECT_EQ(DateTimeToFileTime(-109205.5), 432000000000ULL);
    EXPECT_EQ(DateTimeToFileTime(-200000.0), 0u); // before 1601
}

TEST(TimestampsRuleTransitionDate, Occurrences)
{
    // February 2023 has four Sundays (5, 12, 19, 26): the fifth becomes the fourth.
    EXPECT_EQ(RuleTransitionDate(Rule(2, 0, 5, 2), 2023), Dt(44983, 2));
    // Last Sunday of March 2024 is the 31st; last Sunday of October 2024 is the 27th, at 03:00.
    EXPECT_EQ(RuleTransitionDate(Rule(3, 0, 5, 2), 2024), Dt(45382, 2));
    EXPECT_EQ(RuleTransitionDate(Rule(10, 0, 5, 3), 2024), Dt(45592, 3));
    // Second Sunday of March 2024 is the 10th (day 45361); first Monday of January 2024 is the 1st.
    EXPECT_EQ(RuleTransitionDate(Rule(3, 0, 2, 2), 2024), Dt(45361, 2));
    EXPECT_EQ(RuleTransitionDate(Rule(1, 1, 1, 0), 2024), Dt(45292));
    // Leap February 2016: the fifth Monday exists (29th, day 42429).
    EXPECT_EQ(RuleTransitionDate(Rule(2, 1, 5, 0), 2016), Dt(42429));
}

TEST(TimestampsGetTimeZoneBias, DefinitionWithoutDaylightTime)
{
    TimeZoneDefinition zone;
    zone.Bias = -60;
    zone.StandardBias = 99; // not used: month 0 means no daylight time
    zone.DaylightBias = -60;
    EXPECT_EQ(GetTimeZoneBias(Dt(45474, 12), zone), -60);
}

TEST(TimestampsGetTimeZoneBias, NorthernAndSouthernRules)
{
    // Central Europe: daylight from the last Sunday of March 02:00 to the last of October 03:00.
    TimeZoneDefinition europe;
    europe.Bias = -60;
    europe.DaylightBias = -60;
    europe.StandardDate = Rule(10, 0, 5, 3);
    europe.DaylightDate = Rule(3, 0, 5, 2);
    EXPECT_EQ(GetTimeZoneBias(Dt(45306, 12), europe), -60);
    EXPECT_EQ(GetTimeZoneBias(Dt(45474, 12), europe), -120);
    EXPECT_EQ(GetTimeZoneBias(Dt(45382, 1, 59), europe), -60);
    EXPECT_EQ(GetTimeZoneBias(Dt(45382, 2), europe), -120);
    // New Zealand: standard from the first Sunday of April, daylight from the last of September.
    TimeZoneDefinition nz;
    nz.Bias = -720;
    nz.DaylightBias = -60;
    nz.StandardDate = Rule(4, 0, 1, 3);
    nz.DaylightDate = Rule(9, 0, 5, 2);
    EXPECT_EQ(GetTimeZoneBias(Dt(45306, 12), nz), -780); // January: daylight
    EXPECT_EQ(GetTimeZoneBias(Dt(45474, 12), nz), -720); // July: standard
}

TEST(TimestampsGetTimeZoneBias, DamagedDefinitionCountsAsStandardTime)
{
    TimeZoneDefinition zone;
    zone.Bias = 300;
    zone.StandardBias = 0;
    zone.DaylightBias = -60;
    zone.StandardDate = Rule(11, 0, 1, 2);
    EXPECT_EQ(GetTimeZoneBias(Dt(45474, 12), zone), 300);
    zone.DaylightDate = Rule(13, 0, 1, 2);
    EXPECT_EQ(GetTimeZoneBias(Dt(45474, 12), zone), 300);
}

TEST(TimestampsZoneRegistry, FindsNothingHere)
{
    EXPECT_TRUE(GetTimeZoneKeyName().isEmpty());
    QString display = QStringLiteral("x");
    const TimeZoneDefinition zone = ReadTimeZoneDefinition(QStringLiteral("W. Europe Standard Time"), 0, &display);
    EXPECT_TRUE(display.isEmpty());
    EXPECT_EQ(zone.Bias, 0);
    EXPECT_EQ(zone.StandardDate.wMonth, 0);
    EXPECT_EQ(zone.StandardName[0], u'\0');
    EXPECT_EQ(GetTimeZoneBias(Dt(45474, 12)), 0);
}

TEST(TimestampsCalendar, EncodeAndDecode)
{
    TDateTime v = 1;
    ASSERT_TRUE(TryEncodeDateTime(2012, 12, 14, 23, 6, 40, 0, v));
    EXPECT_EQ(v, Dt(41257, 23, 6, 40));
    ASSERT_TRUE(TryEncodeDateTime(1601, 1, 1, 12, 0, 0, 0, v));
    EXPECT_EQ(v, -109205.5);
    ASSERT_TRUE(TryEncodeDateTime(1899, 12, 30, 0, 0, 0, 0, v));
    EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(TryEncodeDateTime(2023, 2, 29, 0, 0, 0, 0, v));
    EXPECT_FALSE(TryEncodeDateTime(10000, 1, 1, 0, 0, 0, 0, v));
    EXPECT_FALSE(TryEncodeDateTime(2024, 1, 1, 24, 0, 0, 0, v));
    EXPECT_FALSE(TryEncodeDateTime(2024, 1, 1, 0, 0, 0, 1000, v));

    const TSystemTime t = DecodeDateTime(Dt(-18109, 6, 7, 8, 9)); // 1850-06-01, a Saturday
    EXPECT_EQ(t.wYear, 1850);
    EXPECT_EQ(t.wMonth, 6);
    EXPECT_EQ(t.wDay, 1);
    EXPECT_EQ(t.wDayOfWeek, 6);
    EXPECT_EQ(t.wHour, 6);
    EXPECT_EQ(t.wMinute, 7);
    EXPECT_EQ(t.wSecond, 8);
    EXPECT_EQ(t.wMilliseconds, 9);
    EXPECT_EQ(DecodeDateTime(Dt(41257, 23, 59, 59, 999)).wMilliseconds, 999);
}

TEST(TimestampsCalendar, Formats)
{
    EXPECT_EQ(FormatDateTime(0), QString());
    EXPECT_EQ(FormatDateTime(Dt(41257, 23, 6, 40, 7)), "2012-12-14 23:06:40.007");
    EXPECT_EQ(FormatDateTime(-109205.5), "1601-01-01 12:00:00.000");
    EXPECT_EQ(FormatDateTimeIso(Dt(41257, 23, 6, 40)), "2012-12-14T23:06:40.000Z");
    EXPECT_EQ(FormatDateTimeIso(0), QString());
    EXPECT_EQ(FormatDateTime(1e300), QString());
}

TEST(TimestampsCalendar, NowLocalFollowsTheZone)
{
    TDateTime utc = 0, local = 0;
    {
        ScopedTimeZone tz("UTC");
        utc = NowLocal();
    }
    {
        ScopedTimeZone tz("<+05>-5");
        local = NowLocal();
    }
    EXPECT_NEAR(local - utc, 5 * kHour, 1.0 / 86400.0);
    EXPECT_GT(DecodeDateTime(utc).wYear, 2020);
}

namespace {
// Chromium microseconds of a UTC moment given in seconds since 1970.
int64_t ChromiumAt(int64_t AUnixSeconds)
{
    return (AUnixSeconds + 11644473600LL) * 1000000;
}

// Every quarter of an hour from AFrom for ACount steps, converted with a cache and without.
void ExpectCachedAsUncached(int64_t AFrom, int ACount)
{
    std::vector<TDateTime> plain;
    for (int i = 0; i < ACount; ++i)
        plain.push_back(ChromiumTimeToDateTime(true, ChromiumAt(AFrom + i * 900)));
    TLocalOffsetCache cache;
    for (int i = 0; i < ACount; ++i)
        ASSERT_EQ(ChromiumTimeToDateTime(true, ChromiumAt(AFrom + i * 900)), plain[size_t(i)]) << AFrom + i * 900;
    // Backwards, so that the cached stretch is left on the other side too.
    for (int i = ACount - 1; i >= 0; --i)
        ASSERT_EQ(ChromiumTimeToDateTime(true, ChromiumAt(AFrom + i * 900)), plain[size_t(i)]) << AFrom + i * 900;
}
} // namespace

TEST(TimestampsLocalOffsetCache, BerlinTransitionsByHand)
{
    ScopedTimeZone tz("Europe/Berlin");
    TLocalOffsetCache cache;
    // Clocks went forward at 2024-03-31 01:00 UTC (1711846800) and back at 2024-10-27 01:00 UTC
    // (1729990800); day 45382 is 2024-03-31, day 45592 is 2024-10-27.
    EXPECT_EQ(ChromiumTimeToDateTime(true, ChromiumAt(1711846799)), Dt(45382, 1, 59, 59));
    EXPECT_EQ(ChromiumTimeToDateTime(true, ChromiumAt(1711846800)), Dt(45382, 3));
    EXPECT_EQ(ChromiumTimeToDateTime(true, ChromiumAt(1729990799)), Dt(45592, 2, 59, 59));
    EXPECT_EQ(ChromiumTimeToDateTime(true, ChromiumAt(1729990800)), Dt(45592, 2));
    // And back across both, from the summer stretch.
    EXPECT_EQ(ChromiumTimeToDateTime(true, ChromiumAt(1711846800)), Dt(45382, 3));
    EXPECT_EQ(ChromiumTimeToDateTime(true, ChromiumAt(1711846799)), Dt(45382, 1, 59, 59));
}

TEST(TimestampsLocalOffsetCache, SameAsUncachedAroundTransitions)
{
    for (const char *zone : {"Europe/Berlin", "America/New_York", "Australia/Sydney", "Asia/Kolkata", "UTC",
                             "CET-1CEST,M3.5.0,M10.5.0/3"}) {
        SCOPED_TRACE(zone);
        ScopedTimeZone tz(zone);
        ExpectCachedAsUncached(1711670400, 4 * 24 * 4);  // 2024-03-29 .. 04-02
        ExpectCachedAsUncached(1729814400, 4 * 24 * 4);  // 2024-10-25 .. 10-29
        ExpectCachedAsUncached(1710000000, 4 * 24 * 10); // New York's spring, 2024-03-09 on
        ExpectCachedAsUncached(-2500000000, 4 * 24 * 3);  // 1890: Berlin before its first transition
    }
}

TEST(TimestampsLocalOffsetCache, OneStretchIsAskedForOnce)
{
    ScopedTimeZone tz("Europe/Berlin");
    TLocalOffsetCache cache;
    // 2024-04-01 .. 2024-10-26: all summer time.
    for (int64_t t = 1711929600; t < 1729900000; t += 3600)
        ChromiumTimeToDateTime(true, ChromiumAt(t));
    EXPECT_EQ(cache.Lookups(), 1);
    ChromiumTimeToDateTime(true, ChromiumAt(1729990800));
    EXPECT_EQ(cache.Lookups(), 2);
}

TEST(TimestampsLocalOffsetCache, EndsWithItsScope)
{
    ScopedTimeZone tz("Europe/Berlin");
    {
        TLocalOffsetCache cache;
        ChromiumTimeToDateTime(true, ChromiumAt(1719835200));
        EXPECT_EQ(cache.Lookups(), 1);
    }
    // Another zone after the cache is gone: its offset, not the one kept.
    ScopedTimeZone other("America/New_York");
    EXPECT_EQ(ChromiumTimeToDateTime(true, ChromiumAt(1719835200)), Dt(45474, 8)); // 2024-07-01 08:00
}

namespace {
TDateTime Civil(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond = 0)
{
    TDateTime value = 0;
    EXPECT_TRUE(TryEncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, ASecond, 0, value));
    return value;
}

struct ZoneClockCase {
    const char *Zone;  // named to the clock; "" for this machine's, then pinned by TZ to Berlin
    int Local[5];      // y, m, d, h, min
    int Utc[5];
};
// Berlin went back from +2 to +1 at 2026-10-25 01:00 UTC, so 02:00-03:00 comes twice, and forward
// at 2026-03-29 01:00 UTC, so 02:00-03:00 never comes; New York likewise on 2026-11-01 at 06:00
// UTC (01:00-02:00 twice) and on 2026-03-08 at 07:00 UTC (02:00-03:00 skipped).
const ZoneClockCase kZoneClockCases[] = {
    {"", {2026, 10, 25, 2, 30}, {2026, 10, 25, 0, 30}},  // twice: the earlier, still at +2
    {"", {2026, 10, 25, 1, 59}, {2026, 10, 24, 23, 59}},
    {"", {2026, 10, 25, 3, 0}, {2026, 10, 25, 2, 0}},
    {"", {2026, 3, 29, 2, 30}, {2026, 3, 29, 1, 30}},    // skipped: +1, the offset before the gap
    {"", {2026, 3, 29, 3, 0}, {2026, 3, 29, 1, 0}},
    {"", {2026, 7, 1, 12, 0}, {2026, 7, 1, 10, 0}},
    {"Europe/Berlin", {2026, 10, 25, 2, 30}, {2026, 10, 25, 0, 30}},
    {"Europe/Berlin", {2026, 1, 15, 12, 0}, {2026, 1, 15, 11, 0}},
    {"America/New_York", {2026, 11, 1, 1, 30}, {2026, 11, 1, 5, 30}},  // twice: the earlier, at -4
    {"America/New_York", {2026, 11, 1, 2, 0}, {2026, 11, 1, 7, 0}},
    {"America/New_York", {2026, 3, 8, 2, 30}, {2026, 3, 8, 7, 30}},    // skipped: -5
    {"America/New_York", {2026, 7, 1, 12, 0}, {2026, 7, 1, 16, 0}},
};
} // namespace

TEST(TimestampsZoneClock, OneRuleForRepeatedAndSkippedTimes)
{
    ScopedTimeZone tz("Europe/Berlin");
    for (const ZoneClockCase &c : kZoneClockCases) {
        const TDateTime local = Civil(c.Local[0], c.Local[1], c.Local[2], c.Local[3], c.Local[4]);
        const TDateTime expected = Civil(c.Utc[0], c.Utc[1], c.Utc[2], c.Utc[3], c.Utc[4]);
        // Alone, and after the clock has been through other stretches: one answer.
        TZoneClock fresh(c.Zone);
        TDateTime utc = 0;
        ASSERT_TRUE(fresh.IsValid()) << c.Zone;
        ASSERT_TRUE(fresh.LocalToUtc(local, utc)) << c.Zone;
        EXPECT_EQ(FormatDateTime(utc), FormatDateTime(expected)) << c.Zone << " " << FormatDateTime(local).toStdString();
        TZoneClock used(c.Zone);
        for (const ZoneClockCase &other : kZoneClockCases)
            used.LocalToUtc(Civil(other.Local[0], other.Local[1], other.Local[2], other.Local[3], other.Local[4]), utc);
        used.LocalToUtc(local, utc);
        EXPECT_EQ(FormatDateTime(utc), FormatDateTime(expected)) << c.Zone << " after others";
    }
}

TEST(TimestampsZoneClock, KeptStretchAgreesWithAFreshClockMinuteByMinute)
{
    ScopedTimeZone tz("UTC");
    for (const char *zone : {"Europe/Berlin", "America/New_York", "Australia/Sydney"}) {
        TZoneClock kept(zone);
        // Two days around each of 2026's transitions in the three zones, forwards.
        for (const TDateTime day : {Civil(2026, 3, 28, 0, 0), Civil(2026, 10, 24, 0, 0), Civil(2026, 3, 7, 0, 0),
                                    Civil(2026, 10, 31, 0, 0), Civil(2026, 4, 4, 0, 0), Civil(2026, 10, 3, 0, 0)})
            for (int minute = 0; minute < 3 * 1440; minute += 7) {
                const TDateTime local = ShiftDateTime(day, int64_t(minute) * 60000);
                TDateTime a = 0, b = 0;
                TZoneClock fresh(zone);
                ASSERT_TRUE(kept.LocalToUtc(local, a));
                ASSERT_TRUE(fresh.LocalToUtc(local, b));
                ASSERT_EQ(a, b) << zone << " " << FormatDateTime(local).toStdString();
            }
    }
}

TEST(TimestampsZoneClock, UnknownZoneIsNotValid)
{
    EXPECT_FALSE(TZoneClock("Nowhere/Atlantis").IsValid());
    EXPECT_TRUE(TZoneClock().IsValid());
}

TEST(TimestampsZoneClock, UtcToLocalGivesItsOffset)
{
    ScopedTimeZone tz("Europe/Berlin");
    TDateTime local = 0;
    int32_t offset = 0;
    ASSERT_TRUE(UtcToLocalWithOffset(Civil(2026, 10, 25, 0, 30, 1), local, offset));
    EXPECT_EQ(FormatDateTime(local), QStringLiteral("2026-10-25 02:30:01.000"));
    EXPECT_EQ(offset, 7200);
    ASSERT_TRUE(UtcToLocalWithOffset(Civil(2026, 10, 25, 1, 30, 1), local, offset));
    EXPECT_EQ(FormatDateTime(local), QStringLiteral("2026-10-25 02:30:01.000"));
    EXPECT_EQ(offset, 3600);
    ASSERT_TRUE(UtcToLocalWithOffset(0, local, offset));
    EXPECT_EQ(local, 0.0) << "no time stays no time";
}
