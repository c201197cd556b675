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

bool HasTime(TDateTime AValue)
{
    return AValue >= 1 && AValue < 2958466;
}

QString FormatDayText(TDateTime AValue, const TFormatSettings &ASettings)
{
    if (!HasTime(AValue))
        return QString();
    const QDate date = DateOf(DecodeDateTime(AValue));
    if (!date.isValid())
        return QString();
    return ASettings.Locale.toString(date, QLocale::LongFormat);
}

QString FormatLongTime(TDateTime AValue, const TFormatSettings &ASettings)
{
    if (!HasTime(AValue))
        return QString();
    return ASettings.Locale.toString(TimeOf(DecodeDateTime(AValue)), ASettings.LongTimeFormat);
}

QString FormatShortDate(TDateTime AValue, const TFormatSettings &ASettings)
{
    if (!HasTime(AValue))
        return QString();
    return ASettings.Locale.toString(DateOf(DecodeDateTime(AValue)), ShortDatePattern(ASettings));
}

QString ShortDatePattern(const TFormatSettings &ASettings)
{
    return ExpandSeparator(ASettings.ShortDateFormat, ASettings.DateSeparator);
}

QString FormatShortDateTime(TDateTime AValue, const TFormatSettings &ASettings)
{
    if (!HasTime(AValue))
        return QString();
    const TSystemTime t = DecodeDateTime(AValue);
    QString result = ASettings.Locale.toString(DateOf(t), ShortDatePattern(ASettings));
    if (t.wHour || t.wMinute || t.wSecond || t.wMilliseconds)
        result += QLatin1Char(' ') + ASettings.Locale.toString(TimeOf(t), ASettings.LongTimeFormat);
    return result;
}
