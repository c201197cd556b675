#include "support/DateRange.h"
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>

namespace {
TDateTime WholeDay(TDateTime AValue)
{
    return std::floor(AValue);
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
    range.From = WholeDay(AFirstDay);
    range.HasUntil = true;
    range.Until = WholeDay(ALastDay) + 1;
    return range;
}

TDateRange TDateRange::LastDays(int ADays, TDateTime ANow)
{
    TDateRange range;
    range.HasFrom = true;
    range.From = WholeDay(ANow) - (ADays - 1);
    return range;
}

bool ParseDateBound(const QString &AText, bool AUntil, bool ATimesAreUtc, TDateTime &AValue)
{
    const QString text = AText.trimmed();
    static const QRegularExpression dateOnly(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    if (const auto m = dateOnly.match(text); m.hasMatch()) {
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (!date.isValid() || !Encode(date, QTime(0, 0), AValue))
            return false;
        if (AUntil)
            AValue += 1;
        return true;
    }
    static const QRegularExpression dateTime(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?(Z|[+-]\\d{2}:?\\d{2})?$"));
    if (!dateTime.match(text).hasMatch())
        return false;
    QString iso = text;
    iso[10] = QLatin1Char('T');
    QDateTime moment = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!moment.isValid())
        return false;
    const bool zoned = moment.timeSpec() != Qt::LocalTime;
    if (zoned)
        moment = ATimesAreUtc ? moment.toUTC() : moment.toLocalTime();
    return Encode(moment.date(), moment.time(), AValue);
}
