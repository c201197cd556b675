#include "support/Timestamps.h"
#include "platform/Registry.h"
#include "platform/TimeZone.h"
#include <algorithm>
#include <cmath>
#include <cstring>

// All conversions run on one integer time line: milliseconds since 1899-12-30 00:00 (day 0).
// Integer arithmetic keeps the common path exact and free of allocation; the double is made
// only at the end, the way the date and the time of day are composed.
namespace {
constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kDay1601 = -109205;  // 1601-01-01
constexpr int64_t kDay1970 = 25569;    // 1970-01-01
constexpr int64_t kMinDay = -693593;   // 0001-01-01
constexpr int64_t kMaxDay = 2958465;   // 9999-12-31
constexpr int64_t kMinMs = kMinDay * kMsPerDay;
constexpr int64_t kMaxMs = (kMaxDay + 1) * kMsPerDay - 1;
constexpr uint64_t kFileTimeLimit = 1ULL << 63;

int64_t FloorDiv(int64_t A, int64_t B)
{
    int64_t q = A / B;
    if ((A % B != 0) && ((A < 0) != (B < 0)))
        --q;
    return q;
}

// Days from 1899-12-30 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t AYear, unsigned AMonth, unsigned ADay)
{
    AYear -= AMonth <= 2;
    const int64_t era = FloorDiv(AYear, 400);
    const unsigned yoe = static_cast<unsigned>(AYear - era * 400);
    const unsigned doy = (153 * (AMonth + (AMonth > 2 ? -3 : 9)) + 2) / 5 + ADay - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468 + kDay1970;
}

void CivilFromDays(int64_t ADays, int &AYear, int &AMonth, int &ADay)
{
    const int64_t z = ADays - kDay1970 + 719468;
    const int64_t era = FloorDiv(z, 146097);
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    ADay = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    AMonth = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    AYear = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (AMonth <= 2));
}

bool IsLeapYear(int AYear)
{
    return (AYear % 4 == 0) && (AYear % 100 != 0 || AYear % 400 == 0);
}

int DaysInMonth(int AYear, int AMonth)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return AMonth == 2 && IsLeapYear(AYear) ? 29 : kDays[AMonth - 1];
}

// Before day 0 the time of day is subtracted from the day number.
TDateTime Compose(int64_t ADay, int64_t AMsOfDay)
{
    const double time = static_cast<double>(AMsOfDay) / static_cast<double>(kMsPerDay);
    return ADay < 0 ? static_cast<double>(ADay) - time : static_cast<double>(ADay) + time;
}

TDateTime MsToDateTime(int64_t AMs)
{
    const int64_t day = FloorDiv(AMs, kMsPerDay);
    return Compose(day, AMs - day * kMsPerDay);
}

// The day number is the integer part; the time of day is the rounded fraction, whichever the sign.
bool DateTimeToMs(TDateTime AValue, int64_t &AMs)
{
    if (!std::isfinite(AValue) || AValue < static_cast<double>(kMinDay - 1) || AValue > static_cast<double>(kMaxDay + 1))
        return false;
    const double whole = std::trunc(AValue);
    int64_t day = static_cast<int64_t>(whole);
    int64_t ms = static_cast<int64_t>(std::nearbyint(std::fabs(AValue - whole) * static_cast<double>(kMsPerDay)));
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        ++day;
    }
    AMs = day * kMsPerDay + ms;
    return AMs >= kMinMs && AMs <= kMaxMs;
}

thread_local TLocalOffsetCache *tOffsetCache = nullptr;

// The local clock time of a UTC moment, by the system zone's rules for that moment.
bool UtcMsToLocalMs(int64_t AUtcMs, int64_t &ALocalMs, int32_t &AOffset)
{
    AOffset = 0;
    const int64_t seconds = FloorDiv(AUtcMs - kDay1970 * kMsPerDay, 1000);
    if (!(tOffsetCache ? tOffsetCache->OffsetAt(seconds, AOffset) : LocalOffsetAt(seconds, AOffset)))
        return false;
    ALocalMs = AUtcMs + static_cast<int64_t>(AOffset) * 1000;
    return ALocalMs >= kMinMs && ALocalMs <= kMaxMs;
}

bool UtcMsToLocalMs(int64_t AUtcMs, int64_t &ALocalMs)
{
    int32_t offset = 0;
    return UtcMsToLocalMs(AUtcMs, ALocalMs, offset);
}

TDateTime UtcToLocal(TDateTime AValue)
{
    int64_t ms = 0, local = 0;
    if (!DateTimeToMs(AValue, ms) || !UtcMsToLocalMs(ms, local))
        return AValue;
    return MsToDateTime(local);
}

// FILETIME to milliseconds on our time line; the ticks below a millisecond are dropped.
bool FileTimeToMs(uint64_t AFileTime, int64_t &AMs)
{
    if (AFileTime >= kFileTimeLimit)
        return false;
    AMs = static_cast<int64_t>(AFileTime / 10000) + kDay1601 * kMsPerDay;
    return AMs <= kMaxMs;
}

int YearOf(TDateTime AValue)
{
    return DecodeDateTime(AValue).wYear;
}

int CurrentLocalYear()
{
    return tOffsetCache ? tOffsetCache->CurrentYear() : YearOf(NowLocal());
}

} // namespace

TLocalOffsetCache::TLocalOffsetCache() : FOuter(tOffsetCache)
{
    tOffsetCache = this;
}

TLocalOffsetCache::~TLocalOffsetCache()
{
    tOffsetCache = FOuter;
}

bool TLocalOffsetCache::OffsetAt(int64_t AUtcSeconds, int32_t &AOffsetSeconds)
{
    if (!FHaveSpan || !FSpan.Holds(AUtcSeconds)) {
        ++FLookups;
        FHaveSpan = LocalOffsetSpanAt(AUtcSeconds, FSpan);
        if (!FHaveSpan)
            return false;
    }
    AOffsetSeconds = FSpan.Offset;
    return true;
}

int TLocalOffsetCache::CurrentYear()
{
    if (FYear == 0)
        FYear = YearOf(NowLocal());
    return FYear;
}

bool UtcToLocalWithOffset(TDateTime AUtc, TDateTime &ALocal, int32_t &AOffsetSeconds)
{
    ALocal = AUtc;
    AOffsetSeconds = 0;
    if (AUtc == 0)
        return true;
    int64_t ms = 0, local = 0;
    if (!DateTimeToMs(AUtc, ms) || !UtcMsToLocalMs(ms, local, AOffsetSeconds))
        return false;
    ALocal = MsToDateTime(local);
    return true;
}

TZoneClock::TZoneClock(const QByteArray &AZoneId) : FZoneId(AZoneId)
{
    FValid = FZoneId.isEmpty() || IsKnownZone(FZoneId);
}

bool TZoneClock::Span(int64_t AUtcSeconds, TLocalOffsetSpan &ASpan)
{
    if (!FValid)
        return false;
    return FZoneId.isEmpty() ? LocalOffsetSpanAt(AUtcSeconds, ASpan) : ZoneOffsetSpanAt(FZoneId, AUtcSeconds, ASpan);
}

bool TZoneClock::OffsetAt(int64_t AUtcSeconds, int32_t &AOffsetSeconds)
{
    if (!FHaveSpan || !FSpan.Holds(AUtcSeconds)) {
        FHaveSpan = Span(AUtcSeconds, FSpan);
        if (!FHaveSpan)
            return false;
    }
    AOffsetSeconds = FSpan.Offset;
    return true;
}

// The offsets of a day before and a day after stand for the two sides of any transition near:
// a zone changes its offset at most once in two days.
bool TZoneClock::Resolve(int64_t ALocalSeconds, int64_t &AUtcSeconds)
{
    int32_t before = 0, after = 0, at = 0;
    if (!OffsetAt(ALocalSeconds - 86400, before) || !OffsetAt(ALocalSeconds + 86400, after))
        return false;
    const int64_t early = ALocalSeconds - before, late = ALocalSeconds - after;
    const bool earlyHolds = OffsetAt(early, at) && at == before;
    const bool lateHolds = OffsetAt(late, at) && at == after;
    if (earlyHolds && lateHolds)
        AUtcSeconds = std::min(early, late);
    else if (lateHolds)
        AUtcSeconds = late;
    else
        AUtcSeconds = early;  // held, or skipped: the offset before the gap
    return true;
}

bool TZoneClock::LocalToUtcMs(int64_t ALocalMs, int64_t &AUtcMs)
{
    const int64_t localMs1970 = ALocalMs - kDay1970 * kMsPerDay;
    const int64_t seconds = FloorDiv(localMs1970, 1000);
    if (seconds < FLocalFrom || seconds >= FLocalUntil) {
        int64_t utc = 0;
        if (!Resolve(seconds, utc))
            return false;
        // The stretch of wall-clock times around that stand for one moment each: those of the
        // offset's stretch that neither the stretch before nor the one after also shows.
        TLocalOffsetSpan span;
        int32_t previous = 0, next = 0;
        if (Span(utc, span) && OffsetAt(span.From - 1, previous) && OffsetAt(span.Until, next)) {
            FLocalFrom = span.From + std::max(span.Offset, previous);
            FLocalUntil = span.Until + std::min(span.Offset, next);
            FLocalOffset = span.Offset;
        }
        if (seconds < FLocalFrom || seconds >= FLocalUntil) {
            AUtcMs = localMs1970 - (seconds - utc) * 1000 + kDay1970 * kMsPerDay;
            return true;
        }
    }
    AUtcMs = ALocalMs - int64_t(FLocalOffset) * 1000;
    return true;
}

bool TZoneClock::LocalToUtc(TDateTime ALocal, TDateTime &AUtc)
{
    AUtc = ALocal;
    if (ALocal == 0)
        return true;
    int64_t ms = 0, utc = 0;
    if (!DateTimeToMs(ALocal, ms) || !LocalToUtcMs(ms, utc) || utc < kMinMs || utc > kMaxMs)
        return false;
    AUtc = MsToDateTime(utc);
    return true;
}

bool TZoneClock::UtcToLocal(TDateTime AUtc, TDateTime &ALocal, int32_t &AOffsetSeconds)
{
    ALocal = AUtc;
    AOffsetSeconds = 0;
    if (AUtc == 0)
        return true;
    int64_t ms = 0;
    if (!DateTimeToMs(AUtc, ms) || !OffsetAt(FloorDiv(ms - kDay1970 * kMsPerDay, 1000), AOffsetSeconds))
        return false;
    ms += int64_t(AOffsetSeconds) * 1000;
    if (ms < kMinMs || ms > kMaxMs)
        return false;
    ALocal = MsToDateTime(ms);
    return true;
}

bool TZoneClock::OffsetOfLocal(TDateTime ALocal, int32_t &AOffsetSeconds)
{
    int64_t ms = 0, utc = 0;
    if (!DateTimeToMs(ALocal, ms) || !LocalToUtcMs(ms, utc))
        return false;
    AOffsetSeconds = int32_t((ms - utc) / 1000);
    return true;
}

TDateTime ShiftDateTime(TDateTime AValue, int64_t AMilliseconds)
{
    int64_t ms = 0;
    if (!DateTimeToMs(AValue, ms))
        return 0;
    ms += AMilliseconds;
    return ms >= kMinMs && ms <= kMaxMs ? MsToDateTime(ms) : 0;
}

QByteArray CurrentZoneId()
{
    return SystemZoneId();
}

TDateTime FileTimeToDateTime(uint64_t AFileTime, bool AToLocal)
{
    int64_t ms = 0;
    if (!FileTimeToMs(AFileTime, ms))
        return 0;
    if (AToLocal) {
        int64_t local = 0;
        if (!UtcMsToLocalMs(ms, local))
            return 0;
        ms = local;
    }
    return MsToDateTime(ms);
}

TDateTime ConvertFileTime(bool AToLocal, uint64_t AFileTime)
{
    TDateTime r = FileTimeToDateTime(AFileTime, false);
    if (AToLocal && r != 0)
        r = UtcToLocalTime(r);
    return r;
}

TDateTime ChromiumTimeToDateTime(bool AToLocal, int64_t AValue)
{
    return FileTimeToDateTime(static_cast<uint64_t>(AValue) * 10u, AToLocal);
}

// Mozilla counts from 1970, but some Chromium-based readers hand their 1601 counts in here too:
// a value that lands after the present year read from 1970 is read again from 1601.
TDateTime MicrosecondsToDateTime(bool AToLocal, int64_t AValue)
{
    const uint64_t ticks = static_cast<uint64_t>(AValue) * 10u;
    TDateTime r = FileTimeToDateTime(FILETIME_1970 + ticks, AToLocal);
    if (YearOf(r) > CurrentLocalYear())
        r = FileTimeToDateTime(ticks, AToLocal);
    return r;
}

TDateTime AbsoluteTimeToDateTime(bool AToLocal, int64_t ASeconds)
{
    return FileTimeToDateTime(FILETIME_2001 + static_cast<uint64_t>(ASeconds) * 10000000u, AToLocal);
}

TDateTime UnixTimeToDateTime(int64_t ASeconds)
{
    const TDateTime r = static_cast<double>(kDay1970) + static_cast<double>(ASeconds) / 86400.0;
    if (r >= 0)
        return r;
    // Before day 0 the plain sum would add the time of day instead of subtracting it.
    const int64_t ms = kDay1970 * kMsPerDay + ASeconds * 1000;
    return ms >= kMinMs ? MsToDateTime(ms) : 0;
}

TDateTime UtcToLocalCurrentZone(TDateTime AValue)
{
    return UtcToLocal(AValue);
}

// The system zone always answers here; the zone-definition fallback is kept for a platform whose
// conversion can fail.
TDateTime UtcToLocalTime(TDateTime AValue)
{
    int64_t ms = 0, local = 0;
    if (!DateTimeToMs(AValue, ms))
        return AValue;
    if (UtcMsToLocalMs(ms, local))
        return MsToDateTime(local);
    return AValue - GetTimeZoneBias(AValue) / 1440.0;
}

uint64_t DateTimeToFileTime(TDateTime AValue)
{
    int64_t ms = 0;
    if (!DateTimeToMs(AValue, ms) || ms < kDay1601 * kMsPerDay)
        return 0;
    return static_cast<uint64_t>(ms - kDay1601 * kMsPerDay) * 10000u;
}

namespace {
bool IsUsableRule(const TSystemTime &ARule)
{
    return ARule.wMonth >= 1 && ARule.wMonth <= 12 && ARule.wDay >= 1 && ARule.wDay <= 5 && ARule.wDayOfWeek <= 6;
}
} // namespace

// The rule times are local clock times and the value is UTC; they are compared as they are.
int32_t GetTimeZoneBias(TDateTime AValue, const TimeZoneDefinition &AZone)
{
    if (AZone.StandardDate.wMonth == 0)
        return AZone.Bias;
    // A damaged definition (a standard rule without a usable daylight rule) counts as standard time.
    if (!IsUsableRule(AZone.StandardDate) || !IsUsableRule(AZone.DaylightDate))
        return AZone.Bias + AZone.StandardBias;
    const uint16_t year = DecodeDateTime(AValue).wYear;
    const TDateTime standard = RuleTransitionDate(AZone.StandardDate, year);
    const TDateTime daylight = RuleTransitionDate(AZone.DaylightDate, year);
    bool isDaylight;
    if (AZone.StandardDate.wMonth > AZone.DaylightDate.wMonth)
        isDaylight = daylight <= AValue && AValue < standard;
    else
        isDaylight = !(standard <= AValue && AValue < daylight);
    return AZone.Bias + (isDaylight ? AZone.DaylightBias : AZone.StandardBias);
}

int32_t GetTimeZoneBias(TDateTime AValue)
{
    return GetTimeZoneBias(AValue, ReadTimeZoneDefinition(GetTimeZoneKeyName(), DecodeDateTime(AValue).wYear, nullptr));
}

TDateTime RuleTransitionDate(const TSystemTime &ARule, uint16_t AYear)
{
    if (!IsUsableRule(ARule) || AYear < 1 || AYear > 9999)
        return 0;
    const int64_t first = DaysFromCivil(AYear, ARule.wMonth, 1);
    // 1899-12-30 was a Saturday (6).
    const int firstWeekday = static_cast<int>(((first + 6) % 7 + 7) % 7);
    const int firstMatch = 1 + (ARule.wDayOfWeek - firstWeekday + 7) % 7;
    const int lastDay = DaysInMonth(AYear, ARule.wMonth);
    int n = ARule.wDay;
    while (firstMatch + (n - 1) * 7 > lastDay)
        --n;
    const int day = firstMatch + (n - 1) * 7;
    const int64_t msOfDay = ((ARule.wHour * 60 + ARule.wMinute) * 60 + ARule.wSecond) * 1000LL + ARule.wMilliseconds;
    return Compose(first + day - 1, msOfDay);
}

QString GetTimeZoneKeyName()
{
    std::unique_ptr<TRegistry> reg = CreateRegistryReader(HKEY::LOCAL_MACHINE);
    if (!reg->OpenKeyReadOnly(QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\TimeZoneInformation")))
        return QString();
    return reg->ReadString(QStringLiteral("TimeZoneKeyName"));
}

namespace {
void CopyName(const QString &AName, char16_t (&ATarget)[32])
{
    const QString name = AName.left(31);
    std::memset(ATarget, 0, sizeof(ATarget));
    std::memcpy(ATarget, name.utf16(), static_cast<size_t>(name.size()) * sizeof(char16_t));
}

uint16_t ReadU16(const QByteArray &AData, int AOffset)
{
    const auto *p = reinterpret_cast<const uint8_t *>(AData.constData()) + AOffset;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

int32_t ReadI32(const QByteArray &AData, int AOffset)
{
    const auto *p = reinterpret_cast<const uint8_t *>(AData.constData()) + AOffset;
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

TSystemTime ReadSystemTime(const QByteArray &AData, int AOffset)
{
    TSystemTime t;
    t.wYear = ReadU16(AData, AOffset);
    t.wMonth = ReadU16(AData, AOffset + 2);
    t.wDayOfWeek = ReadU16(AData, AOffset + 4);
    t.wDay = ReadU16(AData, AOffset + 6);
    t.wHour = ReadU16(AData, AOffset + 8);
    t.wMinute = ReadU16(AData, AOffset + 10);
    t.wSecond = ReadU16(AData, AOffset + 12);
    t.wMilliseconds = ReadU16(AData, AOffset + 14);
    return t;
}

// The 44-byte "TZI" layout: the three biases, then the standard and the daylight rule.
bool ApplyTZI(const QByteArray &AData, TimeZoneDefinition &AZone)
{
    if (AData.size() != 44)
        return false;
    AZone.Bias = ReadI32(AData, 0);
    AZone.StandardBias = ReadI32(AData, 4);
    AZone.DaylightBias = ReadI32(AData, 8);
    AZone.StandardDate = ReadSystemTime(AData, 12);
    AZone.DaylightDate = ReadSystemTime(AData, 28);
    return true;
}
} // namespace

TimeZoneDefinition ReadTimeZoneDefinition(const QString &AKeyName, uint16_t AYear, QString *ADisplayName)
{
    TimeZoneDefinition zone;
    if (ADisplayName)
        ADisplayName->clear();
    if (AYear == 0)
        AYear = static_cast<uint16_t>(CurrentLocalYear());
    const QString key = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\%1").arg(AKeyName);
    std::unique_ptr<TRegistry> reg = CreateRegistryReader(HKEY::LOCAL_MACHINE);
    if (!reg->OpenKeyReadOnly(key))
        return zone;
    if (ADisplayName)
        *ADisplayName = reg->ReadString(QStringLiteral("Display"));
    CopyName(reg->ReadString(QStringLiteral("Std")), zone.StandardName);
    CopyName(reg->ReadString(QStringLiteral("Dlt")), zone.DaylightName);
    ApplyTZI(reg->ReadBinaryData(QStringLiteral("TZI")), zone);
    reg->CloseKey();
    if (reg->OpenKeyReadOnly(key + QStringLiteral("\\Dynamic DST"))) {
        const QString year = QString::number(AYear);
        if (reg->ValueExists(year))
            ApplyTZI(reg->ReadBinaryData(year), zone);
    }
    return zone;
}

bool TryEncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, int AMillisecond,
                       TDateTime &AResult)
{
    if (AYear < 1 || AYear > 9999 || AMonth < 1 || AMonth > 12 || ADay < 1 || ADay > DaysInMonth(AYear, AMonth) ||
        AHour < 0 || AHour > 23 || AMinute < 0 || AMinute > 59 || ASecond < 0 || ASecond > 59 || AMillisecond < 0 ||
        AMillisecond > 999)
        return false;
    const int64_t msOfDay = ((AHour * 60LL + AMinute) * 60 + ASecond) * 1000 + AMillisecond;
    AResult = Compose(DaysFromCivil(AYear, static_cast<unsigned>(AMonth), static_cast<unsigned>(ADay)), msOfDay);
    return true;
}

TSystemTime DecodeDateTime(TDateTime AValue)
{
    TSystemTime t;
    int64_t ms = 0;
    if (!DateTimeToMs(AValue, ms))
        return t;
    const int64_t day = FloorDiv(ms, kMsPerDay);
    int64_t rest = ms - day * kMsPerDay;
    int year = 0, month = 0, dayOfMonth = 0;
    CivilFromDays(day, year, month, dayOfMonth);
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(dayOfMonth);
    t.wDayOfWeek = static_cast<uint16_t>(((day + 6) % 7 + 7) % 7);
    t.wMilliseconds = static_cast<uint16_t>(rest % 1000);
    rest /= 1000;
    t.wSecond = static_cast<uint16_t>(rest % 60);
    rest /= 60;
    t.wMinute = static_cast<uint16_t>(rest % 60);
    t.wHour = static_cast<uint16_t>(rest / 60);
    return t;
}

namespace {
template <class TChar>
void PutDigits(TChar *AOut, unsigned AValue, int ACount)
{
    for (int i = ACount - 1; i >= 0; --i) {
        AOut[i] = TChar('0' + AValue % 10);
        AValue /= 10;
    }
}

// "YYYY-MM-DD?HH:MM:SS.mmm" plus an optional "Z", written digit by digit into a buffer of 24:
// listings format two times per record. Returns the length, 0 when there is no time.
template <class TChar>
int PutSystemTime(TChar *AOut, TDateTime AValue, TChar ASeparator, bool AZulu)
{
    if (AValue == 0)
        return 0;
    const TSystemTime t = DecodeDateTime(AValue);
    if (t.wYear == 0)
        return 0;
    PutDigits(AOut, t.wYear, 4);
    AOut[4] = TChar('-');
    PutDigits(AOut + 5, t.wMonth, 2);
    AOut[7] = TChar('-');
    PutDigits(AOut + 8, t.wDay, 2);
    AOut[10] = ASeparator;
    PutDigits(AOut + 11, t.wHour, 2);
    AOut[13] = TChar(':');
    PutDigits(AOut + 14, t.wMinute, 2);
    AOut[16] = TChar(':');
    PutDigits(AOut + 17, t.wSecond, 2);
    AOut[19] = TChar('.');
    PutDigits(AOut + 20, t.wMilliseconds, 3);
    if (!AZulu)
        return 23;
    AOut[23] = TChar('Z');
    return 24;
}

QString FormatSystemTime(TDateTime AValue, char16_t ASeparator, bool AZulu)
{
    char16_t text[24];
    return QString(reinterpret_cast<const QChar *>(text), PutSystemTime(text, AValue, ASeparator, AZulu));
}
} // namespace

int FormatDateTimeTo(char *AOut, TDateTime AValue)
{
    return PutSystemTime(AOut, AValue, ' ', false);
}

int FormatDateTimeIsoTo(char *AOut, TDateTime AValue)
{
    return PutSystemTime(AOut, AValue, 'T', true);
}

QString FormatDateTime(TDateTime AValue)
{
    return FormatSystemTime(AValue, u' ', false);
}

QString FormatDateTimeIso(TDateTime AValue)
{
    return FormatSystemTime(AValue, u'T', true);
}

TDateTime NowLocal()
{
    const int64_t utc = CurrentUtcMilliseconds() + kDay1970 * kMsPerDay;
    int64_t local = 0;
    if (!UtcMsToLocalMs(utc, local))
        local = utc;
    return MsToDateTime(local);
}

// Of the offsets in force in January and in July of this year the smaller is standard time, in
// either hemisphere.
int32_t CurrentStandardTimeBias()
{
    const int64_t now = CurrentUtcMilliseconds() / 1000;
    const int64_t year = 365 * 86400 + 86400 / 4;
    const int64_t january = now - (now % year);
    int32_t a = 0, b = 0;
    const bool haveA = LocalOffsetAt(january + 15 * 86400, a);
    const bool haveB = LocalOffsetAt(january + 196 * 86400, b);
    if (!haveA && !haveB)
        return 0;
    const int32_t standard = haveA && haveB ? std::min(a, b) : (haveA ? a : b);
    return -standard / 60;
}
