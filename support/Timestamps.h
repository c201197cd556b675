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
TDateTime NowLocal();
// Windows' Bias of this machine's zone for the present year: UTC minus local standard time, in
// minutes (0 when the system cannot say).
int32_t CurrentStandardTimeBias();
