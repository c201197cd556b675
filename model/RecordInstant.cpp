#include "model/RecordInstant.h"
#include "support/Threads.h"
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
constexpr int64_t kMsPerMinute = 60000;

int16_t OffsetMinutes(int32_t AOffsetSeconds)
{
    // A zone's old local mean time has seconds in its offset: not kept, worked out when asked.
    if (AOffsetSeconds % 60 != 0 || AOffsetSeconds / 60 <= kUnknownOffset || AOffsetSeconds / 60 > INT16_MAX)
        return kUnknownOffset;
    return int16_t(AOffsetSeconds / 60);
}

// This machine's zone for the records without an offset, and its standard bias, per thread, made
// anew when TZ changes.
struct TSystemZone {
    std::string Zone;
    TZoneClock Clock;
    int32_t StandardBias = 0;
    bool HaveBias = false;
};

TSystemZone &SystemZone()
{
    thread_local TSystemZone zone;
    const char *tz = std::getenv("TZ");
    if (zone.Zone != (tz ? tz : "")) {
        zone = TSystemZone();
        zone.Zone = tz ? tz : "";
    }
    return zone;
}
} // namespace

TDateTime InstantOf(TDateTime AStored, int16_t AOffset, TTimeKind AKind)
{
    if (AStored == 0)
        return 0;
    if (AOffset != kUnknownOffset)
        return AOffset == 0 ? AStored : ShiftDateTime(AStored, -int64_t(AOffset) * kMsPerMinute);
    switch (AKind) {
    case TTimeKind::Utc:
        return AStored;
    case TTimeKind::LocalStandard:
        // The reader subtracted the zone's standard bias from UTC; adding it back undoes that.
        if (TSystemZone &zone = SystemZone(); !zone.HaveBias) {
            zone.StandardBias = CurrentStandardTimeBias();
            zone.HaveBias = true;
        }
        return ShiftDateTime(AStored, int64_t(SystemZone().StandardBias) * kMsPerMinute);
    case TTimeKind::Local:
        break;
    }
    TDateTime utc = AStored;
    SystemZone().Clock.LocalToUtc(AStored, utc);
    return utc;
}

TDateTime StoreUtcTime(TDateTime AUtc, bool AToLocal, int16_t &AOffset)
{
    AOffset = 0;
    if (!AToLocal || AUtc == 0)
        return AUtc;
    TDateTime local = AUtc;
    int32_t seconds = 0;
    if (!UtcToLocalWithOffset(AUtc, local, seconds))
        return AUtc;
    AOffset = OffsetMinutes(seconds);
    return local;
}

void ResolveOffsets(TURLRecord *ARecords, qsizetype ACount, TTimeKind AKind, const QByteArray &AZoneId)
{
    constexpr qsizetype kSlice = 65536;
    const size_t slices = size_t((ACount + kSlice - 1) / kSlice);
    ForEachOnThreads(slices, WorkerCount(slices), [&](size_t ASlice) {
        TZoneClock clock(AZoneId);
        const auto offset = [&](TDateTime AStored) -> int16_t {
            if (AKind == TTimeKind::Utc || AStored == 0)
                return 0;
            if (AKind != TTimeKind::Local)
                return kUnknownOffset;
            int32_t seconds = 0;
            return clock.OffsetOfLocal(AStored, seconds) ? OffsetMinutes(seconds) : kUnknownOffset;
        };
        for (qsizetype i = qsizetype(ASlice) * kSlice, end = qMin(ACount, i + kSlice); i < end; ++i) {
            TURLRecord &r = ARecords[i];
            r._TimeKind = AKind;
            r._FirstOffset = offset(r.FirstVisited);
            r._LastOffset = offset(r.LastVisited);
        }
    });
}

void ExpressTimesAs(TURLRecord *ARecords, qsizetype ACount, TTimeKind AKind, const QByteArray &AZoneId)
{
    TZoneClock clock(AZoneId);
    const auto express = [&](TDateTime AInstant, int16_t &AOffset) -> TDateTime {
        AOffset = 0;
        if (AInstant == 0 || AKind == TTimeKind::Utc)
            return AInstant;
        TDateTime local = AInstant;
        int32_t seconds = 0;
        if (!clock.UtcToLocal(AInstant, local, seconds) || OffsetMinutes(seconds) == kUnknownOffset) {
            AOffset = kUnknownOffset;
            return AInstant;
        }
        AOffset = OffsetMinutes(seconds);
        return local;
    };
    for (qsizetype i = 0; i < ACount; ++i) {
        TURLRecord &r = ARecords[i];
        const TDateTime first = FirstInstant(r), last = LastInstant(r);
        r._TimeKind = AKind;
        r.FirstVisited = express(first, r._FirstOffset);
        r.LastVisited = express(last, r._LastOffset);
        if (r._FirstOffset == kUnknownOffset || r._LastOffset == kUnknownOffset) {
            // No offset there (a zone the system does not know): the times stay as UTC.
            r._TimeKind = TTimeKind::Utc;
            r.FirstVisited = first;
            r.LastVisited = last;
            r._FirstOffset = r._LastOffset = 0;
        }
    }
}

bool StatedConvention(const TStorageInfoRecord &AInfo, TTimeKind &AKind)
{
    if (AInfo.TimeKind == QLatin1String("utc"))
        AKind = TTimeKind::Utc;
    else if (AInfo.TimeKind == QLatin1String("local"))
        AKind = TTimeKind::Local;
    else
        return false;
    return true;
}
