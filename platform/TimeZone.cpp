#include "platform/TimeZone.h"
#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <ctime>

namespace {
// A stretch is never taken further than this from the moment asked for: beyond the transitions
// the zone knows, its rules are only checked at the stretch's ends.
constexpr int64_t kMaxReach = int64_t(400) * 86400;
// Points inside a stretch where the system's conversion must give the same offset as well.
constexpr int kChecks = 8;

// The zone the system converts with, as Qt reads it; invalid when TZ names something Qt reads
// otherwise (a rule string it does not take, a name of another spelling).
QTimeZone SystemZone()
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid())
        return QTimeZone();
    QByteArray tz = qgetenv("TZ");
    if (tz.startsWith(':'))
        tz.remove(0, 1);
    if (!tz.isEmpty() && zone.id() != tz)
        return QTimeZone();
    return zone;
}
} // namespace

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

// The transitions come from Qt's reading of the zone; the offsets always from the system's
// conversion, which must agree with Qt at the stretch's ends and at points between them.
bool LocalOffsetSpanAt(int64_t AUtcSeconds, TLocalOffsetSpan &ASpan)
{
    int32_t offset = 0;
    if (!LocalOffsetAt(AUtcSeconds, offset))
        return false;
    ASpan = {AUtcSeconds, AUtcSeconds + 1, offset};
    if (AUtcSeconds < INT64_MIN / 2 + kMaxReach || AUtcSeconds > INT64_MAX / 2 - kMaxReach)
        return true;
    const QTimeZone zone = SystemZone();
    if (!zone.isValid())
        return true;
    const QDateTime at = QDateTime::fromSecsSinceEpoch(AUtcSeconds, QTimeZone::utc());
    if (!at.isValid() || zone.offsetFromUtc(at) != offset)
        return true;
    int64_t from = AUtcSeconds - kMaxReach, until = AUtcSeconds + kMaxReach;
    // The last transition at or before the moment, the first after it.
    const QTimeZone::OffsetData previous = zone.previousTransition(at.addSecs(1));
    if (previous.atUtc.isValid())
        from = std::max<int64_t>(from, previous.atUtc.toSecsSinceEpoch());
    const QTimeZone::OffsetData next = zone.nextTransition(at);
    if (next.atUtc.isValid())
        until = std::min<int64_t>(until, next.atUtc.toSecsSinceEpoch());
    if (from > AUtcSeconds || until <= AUtcSeconds)
        return true;
    for (int i = 0; i <= kChecks; ++i) {
        const int64_t t = i == kChecks ? until - 1 : from + (until - 1 - from) / kChecks * i;
        int32_t other = 0;
        if (!LocalOffsetAt(t, other) || other != offset ||
            zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc())) != offset)
            return true;
    }
    ASpan = {from, until, offset};
    return true;
}

int64_t CurrentUtcMilliseconds()
{
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return static_cast<int64_t>(time(nullptr)) * 1000;
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool IsKnownZone(const QByteArray &AZoneId)
{
    return QTimeZone::isTimeZoneIdAvailable(AZoneId) && QTimeZone(AZoneId).isValid();
}

bool ZoneOffsetSpanAt(const QByteArray &AZoneId, int64_t AUtcSeconds, TLocalOffsetSpan &ASpan)
{
    const QTimeZone zone(AZoneId);
    if (!zone.isValid() || AUtcSeconds < INT64_MIN / 2 + kMaxReach || AUtcSeconds > INT64_MAX / 2 - kMaxReach)
        return false;
    const QDateTime at = QDateTime::fromSecsSinceEpoch(AUtcSeconds, QTimeZone::utc());
    if (!at.isValid())
        return false;
    ASpan = {AUtcSeconds - kMaxReach, AUtcSeconds + kMaxReach, zone.offsetFromUtc(at)};
    const QTimeZone::OffsetData previous = zone.previousTransition(at.addSecs(1));
    if (previous.atUtc.isValid())
        ASpan.From = std::max<int64_t>(ASpan.From, previous.atUtc.toSecsSinceEpoch());
    const QTimeZone::OffsetData next = zone.nextTransition(at);
    if (next.atUtc.isValid())
        ASpan.Until = std::min<int64_t>(ASpan.Until, next.atUtc.toSecsSinceEpoch());
    if (ASpan.From > AUtcSeconds || ASpan.Until <= AUtcSeconds)
        ASpan.From = AUtcSeconds, ASpan.Until = AUtcSeconds + 1;
    return true;
}

QByteArray SystemZoneId()
{
    QByteArray tz = qgetenv("TZ");
    if (tz.startsWith(':'))
        tz.remove(0, 1);
    if (!tz.isEmpty())
        return IsKnownZone(tz) ? tz : QByteArray();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    return zone.isValid() ? zone.id() : QByteArray();
}
