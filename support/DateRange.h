#pragma once
#include "support/Timestamps.h"
#include <QString>

// The visits whose last visit's true instant (UTC) lies in [From, Until): the viewer's date range
// and the --since/--until of nevaro-cli. Both ends are instants; an end that is not set does not
// bound.
struct TDateRange {
    bool HasFrom = false;
    TDateTime From = 0;
    bool HasUntil = false;
    TDateTime Until = 0;

    bool IsAll() const { return !HasFrom && !HasUntil; }
    bool Contains(TDateTime AInstant) const
    {
        return (!HasFrom || AInstant >= From) && (!HasUntil || AInstant < Until);
    }
    // Local dates of this machine's zone, both included: from the start of AFirstDay to the end of
    // ALastDay, each midnight the instant TZoneClock's rule gives.
    static TDateRange Days(TDateTime AFirstDay, TDateTime ALastDay);
    // The last ADays local days up to and including the day of ANow (a local time).
    static TDateRange LastDays(int ADays, TDateTime ANow);
};

// One end of a range from text, as an instant: a date "YYYY-MM-DD" (as a "since", the start of
// that day; as an "until", the end of it, the whole day included) or an ISO 8601 time
// "YYYY-MM-DDTHH:MM[:SS[.mmm]]" with an optional "Z" or "+HH:MM" zone. A date or a time without a
// zone is a wall-clock time of this machine's zone (a time that zone passes twice taken at its
// earlier occurrence, one it skips by the offset before the gap), or of UTC when AUnzonedIsUtc.
// False when the text is neither.
bool ParseDateBound(const QString &AText, bool AUntil, bool AUnzonedIsUtc, TDateTime &AValue);
