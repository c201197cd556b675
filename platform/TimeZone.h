#pragma once
#include <QByteArray>
#include <cstdint>

// The system clock and zone (TZ honoured). A thin layer so that the time conversions stay free of
// system headers.

// Seconds east of UTC in force at the UTC moment given in seconds since 1970; false when the
// system cannot say.
bool LocalOffsetAt(int64_t AUtcSeconds, int32_t &AOffsetSeconds);

// An offset and the stretch of UTC seconds [From, Until) over which the zone keeps it.
struct TLocalOffsetSpan {
    int64_t From = 0;
    int64_t Until = 0;
    int32_t Offset = 0;
    bool Holds(int64_t AUtcSeconds) const { return From <= AUtcSeconds && AUtcSeconds < Until; }
};

// The offset LocalOffsetAt gives at AUtcSeconds, and the stretch around it between two of the
// zone's transitions (at most about a year each way) over which it stays; a stretch of that one
// second when the zone's transitions cannot be had or do not agree with the system's conversion.
bool LocalOffsetSpanAt(int64_t AUtcSeconds, TLocalOffsetSpan &ASpan);

// The present moment in milliseconds since 1970, UTC.
int64_t CurrentUtcMilliseconds();

// As LocalOffsetSpanAt for the zone named by an IANA identifier, by Qt's zone database; false
// for a name it does not know.
bool ZoneOffsetSpanAt(const QByteArray &AZoneId, int64_t AUtcSeconds, TLocalOffsetSpan &ASpan);
bool IsKnownZone(const QByteArray &AZoneId);

// The IANA identifier of the system's zone, TZ honoured; empty when it cannot be had.
QByteArray SystemZoneId();
