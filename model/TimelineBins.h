#pragma once
#include "model/Zentu.QVT.Lib.Common.h"
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// The length of one bar of the viewer's timeline.
enum class TBinUnit { Hour, Day, Week, Month };

// The viewer's timeline: visits counted per hour, day, week (Monday to Sunday) or month, each
// bin split by browser.
struct TTimelineBin {
    int64_t FirstDay = 0;   // whole days since 1899-12-30; an hour's bin: the hour's day
    int Days = 1;           // whole days covered; an hour's bin: 1, its day
    TDateTime Start = 0;    // the bin covers [Start, End)
    TDateTime End = 0;
    int Total = 0;
    std::array<int, BrowserIDCount + 1> PerBrowser{};  // [0] is bidNone, [b + 1] browser b
};

class TTimelineBins {
public:
    static constexpr int MaxDailyBins = 120;

    TTimelineBins() = default;
    // A copy or a move starts its own run: the cached bin points into one map only.
    TTimelineBins(const TTimelineBins &AOther) : FHours(AOther.FHours) {}
    TTimelineBins(TTimelineBins &&AOther) noexcept : FHours(std::move(AOther.FHours)) { AOther.FLast = nullptr; }
    TTimelineBins &operator=(const TTimelineBins &AOther)
    {
        FHours = AOther.FHours;
        FLast = nullptr;
        return *this;
    }
    TTimelineBins &operator=(TTimelineBins &&AOther) noexcept
    {
        FHours = std::move(AOther.FHours);
        FLast = AOther.FLast = nullptr;
        return *this;
    }

    // One visit at AValue; visits may come in any order, but runs of one hour are cheapest. A
    // record without a time (before 1900) is left out.
    void Add(TDateTime AValue, TBrowserID ABrowser);
    // Daily bins from the first day to the last, empty days included, oldest first; weekly
    // ones when that would be more than MaxDailyBins.
    std::vector<TTimelineBin> Bins() const;
    // Bins of AUnit from the one holding the first visit to the one holding the last.
    std::vector<TTimelineBin> Bins(TBinUnit AUnit) const;
    // The finest unit that gives no more than AMaxBins bins; hours only for a week or less.
    TBinUnit UnitFor(int AMaxBins) const;
    bool IsEmpty() const { return FHours.empty(); }
    int64_t FirstDay() const;
    int64_t LastDay() const;
    void Clear();

    static int64_t DayOf(TDateTime AValue);
    // The Monday on or before ADay (day 2 was Monday 1900-01-01).
    static int64_t WeekStart(int64_t ADay);
    // The first day of ADay's month, and of the month after.
    static int64_t MonthStart(int64_t ADay);
    static int64_t NextMonthStart(int64_t ADay);

private:
    using TCounts = std::array<int, BrowserIDCount + 1>;
    // Keyed by hours since 1899-12-30 00:00.
    std::map<int64_t, TCounts> FHours;
    int64_t FLastHour = 0;
    TCounts *FLast = nullptr;
};
