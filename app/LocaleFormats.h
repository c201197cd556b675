#pragma once
#include "support/Timestamps.h"
#include <QLocale>
#include <QString>

// The date and time formats the windows show, read once from the user's locale at start.
// Formats use Qt's pattern letters; a "/" in ShortDateFormat stands for DateSeparator.
struct TFormatSettings {
    QLocale Locale = QLocale::c();
    QString ShortDateFormat = QStringLiteral("d/M/yyyy");
    QString LongTimeFormat = QStringLiteral("HH:mm:ss");
    QString DateSeparator = QStringLiteral("/");
};

// The formats of a locale, with the rules for a missing date separator applied.
TFormatSettings FormatSettingsOf(const QLocale &ALocale);
// The rules alone: Slovak without a separator gets "." and "d.M.yyyy"; a short date format
// holding "." makes "." the separator.
void ApplyDateSeparatorRules(TFormatSettings &ASettings, bool ASlovak);

// The settings in force; SetupLocaleFormats reads them from the user's default locale. They are
// never reloaded during the run, whatever the system's regional settings do meanwhile.
const TFormatSettings &FormatSettings();
void SetFormatSettings(const TFormatSettings &ASettings);
void SetupLocaleFormats();

// "dddd, dd.mmmm, yyyy": full weekday name, two-digit day, full month name, four-digit year.
QString FormatDayText(TDateTime AValue, const TFormatSettings &ASettings = FormatSettings());
// The time of day in the long time format.
QString FormatLongTime(TDateTime AValue, const TFormatSettings &ASettings = FormatSettings());
// Short date, a blank and the long time; the time left out when it is exactly midnight.
QString FormatShortDateTime(TDateTime AValue, const TFormatSettings &ASettings = FormatSettings());
