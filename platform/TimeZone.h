#pragma once
#include <cstdint>

// The system clock and zone (TZ honoured). A thin layer so that the time conversions stay free of
// system headers.

// Seconds east of UTC in force at the UTC moment given in seconds since 1970; false when the
// system cannot say.
bool LocalOffsetAt(int64_t AUtcSeconds, int32_t &AOffsetSeconds);

// The present moment in milliseconds since 1970, UTC.
int64_t CurrentUtcMilliseconds();
