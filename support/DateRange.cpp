#include "support/DateRange.h"
#include <QDate>
#include <QRegularExpression>
#include <cmath>

namespace {
// A local wall-clock time's instant in this machine's zone.
TDateTime LocalInstant(TDateTime ALocal)
{
    TZoneClock clock;
    TDateTime utc = ALocal;
    clock.LocalToUtc(ALocal, utc);
    return utc;
}

bool Encode(const QDate &ADate, const QTime &ATime, TDateTime &AValue)
{
    return TryEncodeDateTime(ADate.year(), ADate.month(), ADate.day(), ATime.hour(), ATime.minute(), ATime.second(),
                             ATime.msec(), AValue);
}
} // namespace

TDateRange TDateRange::Days(TDateTime AFirstDay, TDateTime ALastDay)
{
    TDateRange range;
    range.HasFrom = true;
    range.From = LocalInstant(std::floor(AFirstDay));
    range.HasUntil = true;
    range.Until = LocalInstant(std::floor(ALastDay) + 1);
    return range;
}

TDateRange TDateRange::LastDays(int ADays, TDateTime ANow)
{
    TDateRange range;
    range.HasFrom = true;
    range.From = LocalInstant(std::floor(ANow) - (ADays - 1));
    return range;
}

bool ParseDateBound(const QString &AText, bool AUntil, bool AUnzonedIsUtc, TDateTime &AValue)
{
    const QString text = AText.trimmed();
    const auto unzoned = [AUnzonedIsUtc](TDateTime AWallClock) {
        return AUnzonedIsUtc ? AWallClock : LocalInstant(AWallClock);
    };
    static const QRegularExpression dateOnly(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    if (const auto m = dateOnly.match(text); m.hasMatch()) {
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (!date.isValid() || !Encode(date, QTime(0, 0), AValue))
            return false;
        AValue = unzoned(AUntil ? AValue + 1 : AValue);
        return true;
    }
    static const QRegularExpression dateTime(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,3}))?)?(Z|([+-])(\\d{2}):?(\\d{2}))?$"));
    const auto m = dateTime.match(text);
    if (!m.hasMatch())
        return false;
    const auto number = [&m](int AGroup) { return m.captured(AGroup).isEmpty() ? 0 : m.captured(AGroup).toInt(); };
    const QString fraction = m.captured(7);
    const int ms = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
    TDateTime wallClock = 0;
    if (!TryEncodeDateTime(number(1), number(2), number(3), number(4), number(5), number(6), ms, wallClock))
        return false;
    if (m.captured(8).isEmpty()) {
        AValue = unzoned(wallClock);
        return true;
    }
    int64_t offsetMinutes = 0;
    if (m.captured(8) != QLatin1String("Z")) {
        if (number(10) > 23 || number(11) > 59)
            return false;
        offsetMinutes = (number(10) * 60 + number(11)) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    AValue = ShiftDateTime(wallClock, -offsetMinutes * 60000);
    return AValue != 0;
}
