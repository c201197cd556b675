#include "platform/TimeZone.h"
#include <ctime>

bool LocalOffsetAt(int64_t AUtcSeconds, int32_t &AOffsetSeconds)
{
    const time_t t = static_cast<time_t>(AUtcSeconds);
    if (static_cast<int64_t>(t) != AUtcSeconds)
        return false;
    struct tm local;
    if (!localtime_r(&t, &local))
        return false;
    AOffsetSeconds = static_cast<int32_t>(local.tm_gmtoff);
    return true;
}

int64_t CurrentUtcMilliseconds()
{
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return static_cast<int64_t>(time(nullptr)) * 1000;
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
