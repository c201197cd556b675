#include "model/TimelineBins.h"
#include <QDate>
#include <cmath>

namespace {
// QDate's Julian day of day 0, 1899-12-30.
constexpr int64_t kJulianOfDayZero = 2415019;

QDate DateOfDay(int64_t ADay)
{
    return QDate::fromJulianDay(kJulianOfDayZero + ADay);
}

int64_t DayOfDate(const QDate &ADate)
{
    return ADate.toJulianDay() - kJulianOfDayZero;
}

// The start of the unit holding ADay, and of the one after it.
int64_t UnitStart(TBinUnit AUnit, int64_t ADay)
{
    switch (AUnit) {
    case TBinUnit::Week: return TTimelineBins::WeekStart(ADay);
    case TBinUnit::Month: return TTimelineBins::MonthStart(ADay);
    default: return ADay;
    }
}

int64_t UnitEnd(TBinUnit AUnit, int64_t AStart)
{
    switch (AUnit) {
    case TBinUnit::Week: return AStart + 7;
    case TBinUnit::Month: return TTimelineBins::NextMonthStart(AStart);
    default: return AStart + 1;
    }
}
} // namespace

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

int64_t TTimelineBins::MonthStart(int64_t ADay)
{
    const QDate date = DateOfDay(ADay);
    return DayOfDate(QDate(date.year(), date.month(), 1));
}

int64_t TTimelineBins::NextMonthStart(int64_t ADay)
{
    return DayOfDate(DateOfDay(MonthStart(ADay)).addMonths(1));
}

void TTimelineBins::Add(TDateTime AValue, TBrowserID ABrowser)
{
    // A record without a time (0, or a damaged one before 1900) has no day: counted, it would
    // stretch the strip over a century and squeeze the real visits into a few pixels.
    if (!(AValue >= 1) || !std::isfinite(AValue))
        return;
    const int64_t hour = int64_t(std::floor(AValue * 24));
    if (!FLast || hour != FLastHour) {
        FLast = &FHours[hour];
        FLastHour = hour;
    }
    const int slot = ABrowser >= 0 && ABrowser < BrowserIDCount ? int(ABrowser) + 1 : 0;
    ++(*FLast)[size_t(slot)];
}

void TTimelineBins::Clear()
{
    FHours.clear();
    FLast = nullptr;
}

int64_t TTimelineBins::FirstDay() const
{
    return FHours.empty() ? 0 : FHours.begin()->first / 24;
}

int64_t TTimelineBins::LastDay() const
{
    return FHours.empty() ? 0 : FHours.rbegin()->first / 24;
}

std::vector<TTimelineBin> TTimelineBins::Bins() const
{
    return Bins(LastDay() - FirstDay() + 1 > MaxDailyBins ? TBinUnit::Week : TBinUnit::Day);
}

TBinUnit TTimelineBins::UnitFor(int AMaxBins) const
{
    const int64_t first = FirstDay(), last = LastDay();
    const int64_t days = last - first + 1;
    if (days <= 7 && days * 24 <= AMaxBins)
        return TBinUnit::Hour;
    if (days <= AMaxBins)
        return TBinUnit::Day;
    if ((WeekStart(last) - WeekStart(first)) / 7 + 1 <= AMaxBins)
        return TBinUnit::Week;
    return TBinUnit::Month;
}

std::vector<TTimelineBin> TTimelineBins::Bins(TBinUnit AUnit) const
{
    std::vector<TTimelineBin> bins;
    if (FHours.empty())
        return bins;
    if (AUnit == TBinUnit::Hour) {
        // Whole days of hours, so that the strip starts and ends at midnight.
        const int64_t first = FirstDay() * 24, last = LastDay() * 24 + 23;
        bins.resize(size_t(last - first + 1));
        for (size_t i = 0; i < bins.size(); ++i) {
            const int64_t hour = first + int64_t(i);
            bins[i].FirstDay = hour / 24;
            bins[i].Start = double(hour) / 24;
            bins[i].End = double(hour + 1) / 24;
        }
        for (const auto &[hour, counts] : FHours) {
            TTimelineBin &bin = bins[size_t(hour - first)];
            for (size_t b = 0; b < counts.size(); ++b) {
                bin.PerBrowser[b] += counts[b];
                bin.Total += counts[b];
            }
        }
        return bins;
    }
    const int64_t last = LastDay();
    for (int64_t start = UnitStart(AUnit, FirstDay()); start <= last; start = UnitEnd(AUnit, start)) {
        TTimelineBin bin;
        bin.FirstDay = start;
        bin.Days = int(UnitEnd(AUnit, start) - start);
        bin.Start = double(start);
        bin.End = double(start + bin.Days);
        bins.push_back(bin);
    }
    // Bins run in time order; the hours too, so one walk fills them.
    size_t i = 0;
    for (const auto &[hour, counts] : FHours) {
        const int64_t day = hour / 24;
        while (i + 1 < bins.size() && day >= bins[i].FirstDay + bins[i].Days)
            ++i;
        TTimelineBin &bin = bins[i];
        for (size_t b = 0; b < counts.size(); ++b) {
            bin.PerBrowser[b] += counts[b];
            bin.Total += counts[b];
        }
    }
    return bins;
}
