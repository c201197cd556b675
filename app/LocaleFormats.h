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

// A record without a time (0, or a damaged value before 1900 or after 9999) shows none: every
// Format below gives an empty text for it.
bool HasTime(TDateTime AValue);
// The day rows' text: the locale's long date ("Tuesday, 5 March 2024", "Dienstag, 5. März 2024").
QString FormatDayText(TDateTime AValue, const TFormatSettings &ASettings = FormatSettings());
// The time of day in the long time format.
QString FormatLongTime(TDateTime AValue, const TFormatSettings &ASettings = FormatSettings());
// The short date alone, and its pattern with the separator put in.
QString FormatShortDate(TDateTime AValue, const TFormatSettings &ASettings = FormatSettings());
QString ShortDatePattern(const TFormatSettings &ASettings = FormatSettings());
// Short date, a blank and the long time; the time left out when it is exactly midnight.
QString FormatShortDateTime(TDateTime AValue, const TFormatSettings &ASettings = FormatSettings());
