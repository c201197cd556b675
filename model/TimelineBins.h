#pragma once
#include "model/Zentu.QVT.Lib.Common.h"
#include <array>
#include <cstdint>
#include <map>
#include <vector>

// The viewer's timeline: visits counted per day, or per week (Monday to Sunday) when the days
// shown span more than MaxDailyBins, each bin split by browser.
struct TTimelineBin {
    int64_t FirstDay = 0;   // whole days since 1899-12-30
    int Days = 1;           // 1 or 7
    int Total = 0;
    std::array<int, BrowserIDCount + 1> PerBrowser{};  // [0] is bidNone, [b + 1] browser b
};

class TTimelineBins {
public:
    static constexpr int MaxDailyBins = 120;

    // One visit at AValue; visits may come in any order, but runs of one day are cheapest. A
    // record without a time (before 1900) is left out.
    void Add(TDateTime AValue, TBrowserID ABrowser);
    // Bins from the first day to the last, empty days included, oldest first.
    std::vector<TTimelineBin> Bins() const;
    void Clear();

    static int64_t DayOf(TDateTime AValue);
    // The Monday on or before ADay (day 2 was Monday 1900-01-01).
    static int64_t WeekStart(int64_t ADay);

private:
    using TCounts = std::array<int, BrowserIDCount + 1>;
    std::map<int64_t, TCounts> FDays;
    int64_t FLastDay = 0;
    TCounts *FLast = nullptr;
};
