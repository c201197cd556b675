#include "model/TimelineBins.h"
#include <cmath>

int64_t TTimelineBins::DayOf(TDateTime AValue)
{
    // As the tree groups days: the whole-day part, truncated toward zero.
    return std::isfinite(AValue) ? int64_t(std::trunc(AValue)) : 0;
}

int64_t TTimelineBins::WeekStart(int64_t ADay)
{
    int64_t offset = (ADay - 2) % 7;
    if (offset < 0)
        offset += 7;
    return ADay - offset;
}

void TTimelineBins::Add(TDateTime AValue, TBrowserID ABrowser)
{
    // A record without a time (0, or a damaged one before 1900) has no day: counted, it would
    // stretch the strip over a century and squeeze the real visits into a few pixels.
    if (!(AValue >= 1))
        return;
    const int64_t day = DayOf(AValue);
    if (!FLast || day != FLastDay) {
        FLast = &FDays[day];
        FLastDay = day;
    }
    const int slot = ABrowser >= 0 && ABrowser < BrowserIDCount ? int(ABrowser) + 1 : 0;
    ++(*FLast)[size_t(slot)];
}

void TTimelineBins::Clear()
{
    FDays.clear();
    FLast = nullptr;
}

std::vector<TTimelineBin> TTimelineBins::Bins() const
{
    std::vector<TTimelineBin> bins;
    if (FDays.empty())
        return bins;
    const int64_t first = FDays.begin()->first, last = FDays.rbegin()->first;
    const bool weekly = last - first + 1 > MaxDailyBins;
    const int width = weekly ? 7 : 1;
    const int64_t start = weekly ? WeekStart(first) : first;
    bins.resize(size_t((last - start) / width + 1));
    for (size_t i = 0; i < bins.size(); ++i) {
        bins[i].FirstDay = start + int64_t(i) * width;
        bins[i].Days = width;
    }
    for (const auto &[day, counts] : FDays) {
        TTimelineBin &bin = bins[size_t((day - start) / width)];
        for (size_t b = 0; b < counts.size(); ++b) {
            bin.PerBrowser[b] += counts[b];
            bin.Total += counts[b];
        }
    }
    return bins;
}
