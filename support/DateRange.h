#pragma once
#include "support/Timestamps.h"
#include <QString>

// The visits whose last-visit time t lies in [From, Until): the viewer's date range and the
// --since/--until of nevaro-cli. Both ends are in the records' own time (local wall-clock time,
// or UTC for records read with --utc); an end that is not set does not bound.
struct TDateRange {
    bool HasFrom = false;
    TDateTime From = 0;
    bool HasUntil = false;
    TDateTime Until = 0;

    bool IsAll() const { return !HasFrom && !HasUntil; }
    bool Contains(TDateTime AValue) const
    {
        return (!HasFrom || AValue >= From) && (!HasUntil || AValue < Until);
    }
    // Local dates, both included: from the start of AFirstDay to the end of ALastDay.
    static TDateRange Days(TDateTime AFirstDay, TDateTime ALastDay);
    // The last ADays days up to and including the day of ANow.
    static TDateRange LastDays(int ADays, TDateTime ANow);
};

// One end of a range from text: a date "YYYY-MM-DD" (as a "since", the start of that day; as an
// "until", the end of it, the whole day included) or an ISO 8601 time "YYYY-MM-DDTHH:MM[:SS[.mmm]]"
// with an optional "Z" or "+HH:MM" zone. A time without a zone is taken as it stands; one with a
// zone is converted to local time, or to UTC when ATimesAreUtc. False when the text is neither.
bool ParseDateBound(const QString &AText, bool AUntil, bool ATimesAreUtc, TDateTime &AValue);
