#include "app/LocaleFormats.h"
#include <QDate>
#include <QTime>

namespace {
TFormatSettings GSettings;

// Qt's long time format names the time zone ("t"); the tree shows local wall-clock times only.
QString WithoutZone(const QString &AFormat)
{
    QString result;
    bool quoted = false;
    for (QChar c : AFormat) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    return result.trimmed();
}

// The first character of the pattern that is neither a pattern letter nor a blank.
QString SeparatorOf(const QString &AFormat)
{
    bool quoted = false;
    for (QChar c : AFormat) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && !c.isLetter() && !c.isSpace())
            return QString(c);
    }
    return QString();
}

QString ExpandSeparator(const QString &AFormat, const QString &ASeparator)
{
    QString result;
    bool quoted = false;
    for (QChar c : AFormat) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('/'))
            result += ASeparator;
        else
            result += c;
    }
    return result;
}

QDate DateOf(const TSystemTime &ATime)
{
    return QDate(ATime.wYear, ATime.wMonth, ATime.wDay);
}

QTime TimeOf(const TSystemTime &ATime)
{
    return QTime(ATime.wHour, ATime.wMinute, ATime.wSecond, ATime.wMilliseconds);
}
} // namespace

void ApplyDateSeparatorRules(TFormatSettings &ASettings, bool ASlovak)
{
    if (ASlovak && ASettings.DateSeparator.isEmpty()) {
        ASettings.DateSeparator = QStringLiteral(".");
        ASettings.ShortDateFormat = QStringLiteral("d.M.yyyy");
    }
    if (ASettings.ShortDateFormat.contains(QLatin1Char('.')))
        ASettings.DateSeparator = QStringLiteral(".");
}

TFormatSettings FormatSettingsOf(const QLocale &ALocale)
{
    TFormatSettings result;
    result.Locale = ALocale;
    result.ShortDateFormat = ALocale.dateFormat(QLocale::ShortFormat);
    result.LongTimeFormat = WithoutZone(ALocale.timeFormat(QLocale::LongFormat));
    if (result.LongTimeFormat.isEmpty())
        result.LongTimeFormat = QStringLiteral("HH:mm:ss");
    result.DateSeparator = SeparatorOf(result.ShortDateFormat);
    ApplyDateSeparatorRules(result, ALocale.language() == QLocale::Slovak);
    return result;
}

const TFormatSettings &FormatSettings()
{
    return GSettings;
}

void SetFormatSettings(const TFormatSettings &ASettings)
{
    GSettings = ASettings;
}

void SetupLocaleFormats()
{
    QLocale::setDefault(QLocale::system());
    GSettings = FormatSettingsOf(QLocale::system());
}

QString FormatDayText(TDateTime AValue, const TFormatSettings &ASettings)
{
    const TSystemTime t = DecodeDateTime(AValue);
    const QDate date = DateOf(t);
    if (!date.isValid())
        return QString();
    return QStringLiteral("%1, %2.%3, %4")
        .arg(ASettings.Locale.dayName(date.dayOfWeek(), QLocale::LongFormat))
        .arg(t.wDay, 2, 10, QLatin1Char('0'))
        .arg(ASettings.Locale.standaloneMonthName(t.wMonth, QLocale::LongFormat))
        .arg(t.wYear, 4, 10, QLatin1Char('0'));
}

QString FormatLongTime(TDateTime AValue, const TFormatSettings &ASettings)
{
    return ASettings.Locale.toString(TimeOf(DecodeDateTime(AValue)), ASettings.LongTimeFormat);
}

QString FormatShortDateTime(TDateTime AValue, const TFormatSettings &ASettings)
{
    const TSystemTime t = DecodeDateTime(AValue);
    QString result = ASettings.Locale.toString(DateOf(t), ExpandSeparator(ASettings.ShortDateFormat, ASettings.DateSeparator));
    if (t.wHour || t.wMinute || t.wSecond || t.wMilliseconds)
        result += QLatin1Char(' ') + ASettings.Locale.toString(TimeOf(t), ASettings.LongTimeFormat);
    return result;
}
