#pragma once
#include "platform/TimeZone.h"
#include <QString>
#include <cstdint>

// Whole days since 1899-12-30 plus the time of day as the fraction; 0 means "no time".
// Before day 0 the time of day is subtracted: 1601-01-01 12:00 is -109205.5.
using TDateTime = double;

// The Windows SYSTEMTIME layout; as a zone rule, wDay is the occurrence of wDayOfWeek (5 = last).
struct TSystemTime {
    uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
    uint16_t wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};

// The Windows TIME_ZONE_INFORMATION layout.
struct TimeZoneDefinition {
    int32_t Bias = 0;
    char16_t StandardName[32] = {};
    TSystemTime StandardDate;
    int32_t StandardBias = 0;
    char16_t DaylightName[32] = {};
    TSystemTime DaylightDate;
    int32_t DaylightBias = 0;
};

constexpr uint64_t FILETIME_1970 = 116444736000000000ULL;
constexpr uint64_t FILETIME_2001 = 126227808000000000ULL;

// While one lives on a thread, that thread's conversions to local time keep the zone's offset over
// the stretch between two transitions (LocalOffsetSpanAt) instead of asking the zone for every
// time, and the present year is worked out once. For a read of many times: made after the zone is
// set, gone before it may change. They nest; the innermost one is used.
class TLocalOffsetCache {
public:
    TLocalOffsetCache();
    ~TLocalOffsetCache();
    TLocalOffsetCache(const TLocalOffsetCache &) = delete;
    TLocalOffsetCache &operator=(const TLocalOffsetCache &) = delete;

    // As LocalOffsetAt.
    bool OffsetAt(int64_t AUtcSeconds, int32_t &AOffsetSeconds);
    // The zone asked again: the stretches the cache has worked out (for the tests).
    int Lookups() const { return FLookups; }
    int CurrentYear();

private:
    TLocalOffsetSpan FSpan;
    bool FHaveSpan = false;
    int FLookups = 0;
    int FYear = 0;
    TLocalOffsetCache *FOuter;
};

// The local time of this machine's zone at a UTC moment, and the offset in force there (seconds
// east of UTC), through the thread's TLocalOffsetCache when there is one; false, with ALocal the
// UTC value, when the zone cannot say. 0 (no time) stays 0 with offset 0.
bool UtcToLocalWithOffset(TDateTime AUtc, TDateTime &ALocal, int32_t &AOffsetSeconds);

// A zone's rules, its offset worked out once per stretch between two transitions: this machine's
// zone (TZ honoured) or one named by its IANA identifier. For many times in a row on one thread.
class TZoneClock {
public:
    // An empty identifier: this machine's zone.
    explicit TZoneClock(const QByteArray &AZoneId = QByteArray());
    // False for a name the system's zone database does not know.
    bool IsValid() const { return FValid; }
    // Seconds east of UTC in force at the UTC moment.
    bool OffsetAt(int64_t AUtcSeconds, int32_t &AOffsetSeconds);
    // The UTC moment of a wall-clock time of the zone (both in milliseconds on one line). The one
    // rule for a time that is not one moment: of a time the zone passes twice (the hour that repeats
    // when clocks go back) the earlier; of a time it skips (clocks going forward), the one that the
    // offset in force before the gap gives.
    bool LocalToUtcMs(int64_t ALocalMs, int64_t &AUtcMs);
    // As above, on TDateTime; 0 stays 0; false, with AUtc = ALocal, when the zone cannot say.
    bool LocalToUtc(TDateTime ALocal, TDateTime &AUtc);
    // The zone's wall-clock time of a UTC moment and the offset in force there; 0 stays 0.
    bool UtcToLocal(TDateTime AUtc, TDateTime &ALocal, int32_t &AOffsetSeconds);
    // The offset (seconds east of UTC) of the moment that rule gives for a wall-clock time.
    bool OffsetOfLocal(TDateTime ALocal, int32_t &AOffsetSeconds);

private:
    bool Span(int64_t AUtcSeconds, TLocalOffsetSpan &ASpan);
    bool Resolve(int64_t ALocalSeconds, int64_t &AUtcSeconds);
    QByteArray FZoneId;
    bool FValid = true;
    TLocalOffsetSpan FSpan;
    bool FHaveSpan = false;
    // Wall-clock seconds [FLocalFrom, FLocalUntil) that stand for one moment each, FLocalOffset east.
    int64_t FLocalFrom = 0, FLocalUntil = 0;
    int32_t FLocalOffset = 0;
};

// AValue moved by AMilliseconds on the time line (before day 0 too); 0 when it leaves the calendar.
TDateTime ShiftDateTime(TDateTime AValue, int64_t AMilliseconds);

// The IANA identifier of this machine's zone ("Europe/Berlin"); empty when the system cannot say.
QByteArray CurrentZoneId();

TDateTime FileTimeToDateTime(uint64_t AFileTime, bool AToLocal);
TDateTime ConvertFileTime(bool AToLocal, uint64_t AFileTime);
TDateTime ChromiumTimeToDateTime(bool AToLocal, int64_t AValue);
TDateTime MicrosecondsToDateTime(bool AToLocal, int64_t AValue);
TDateTime AbsoluteTimeToDateTime(bool AToLocal, int64_t ASeconds);
TDateTime UnixTimeToDateTime(int64_t ASeconds);
TDateTime UtcToLocalCurrentZone(TDateTime AValue);
TDateTime UtcToLocalTime(TDateTime AValue);
uint64_t DateTimeToFileTime(TDateTime AValue);

// The zone-definition fallback, pure functions over a definition.
int32_t GetTimeZoneBias(TDateTime AValue, const TimeZoneDefinition &AZone);
// The same over the definition that the system's zone key names; 0 when there is none.
int32_t GetTimeZoneBias(TDateTime AValue);
TDateTime RuleTransitionDate(const TSystemTime &ARule, uint16_t AYear);
QString GetTimeZoneKeyName();
TimeZoneDefinition ReadTimeZoneDefinition(const QString &AKeyName, uint16_t AYear, QString *ADisplayName);

// Calendar helpers shared by the readers, the viewer and the command-line tool.
bool TryEncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond,
                       int AMillisecond, TDateTime &AResult);
TSystemTime DecodeDateTime(TDateTime AValue);
// "YYYY-MM-DD HH:MM:SS.mmm"; empty for 0.
QString FormatDateTime(TDateTime AValue);
// The same text into a buffer of at least 23 characters; returns its length, 0 for no time.
int FormatDateTimeTo(char *AOut, TDateTime AValue);
// The same moment taken as UTC, in ISO 8601 with a "Z" ("2012-12-14T23:06:40.000Z"); empty for 0.
QString FormatDateTimeIso(TDateTime AValue);
// The same text into a buffer of at least 24 characters; returns its length, 0 for no time.
int FormatDateTimeIsoTo(char *AOut, TDateTime AValue);
TDateTime NowLocal();
// Windows' Bias of this machine's zone for the present year: UTC minus local standard time, in
// minutes (0 when the system cannot say).
int32_t CurrentStandardTimeBias();
