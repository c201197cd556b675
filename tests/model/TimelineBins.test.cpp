#include "model/TimelineBins.h"
#include <gtest/gtest.h>

TEST(TimelineBins, DailyBinsFromFirstToLastDay)
{
    TTimelineBins bins;
    // Days 45000 (2023-03-15), 45000 again, 45002: three bins, the middle one empty.
    bins.Add(45000.25, bidChrome);
    bins.Add(45000.75, bidFirefox);
    bins.Add(45002.5, bidChrome);
    bins.Add(45002.9, bidNone);
    // Records without a time are left out, so they stretch nothing.
    bins.Add(0, bidChrome);
    bins.Add(-700000, bidChrome);
    const std::vector<TTimelineBin> b = bins.Bins();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].FirstDay, 45000);
    EXPECT_EQ(b[0].Days, 1);
    EXPECT_EQ(b[0].Total, 2);
    EXPECT_EQ(b[0].PerBrowser[size_t(bidChrome) + 1], 1);
    EXPECT_EQ(b[0].PerBrowser[size_t(bidFirefox) + 1], 1);
    EXPECT_EQ(b[1].Total, 0);
    EXPECT_EQ(b[2].Total, 2);
    EXPECT_EQ(b[2].PerBrowser[0], 1) << "no browser has the first slot";
}

TEST(TimelineBins, LongRangesGoByWeekFromMonday)
{
    EXPECT_EQ(TTimelineBins::WeekStart(2), 2) << "1900-01-01 was a Monday";
    EXPECT_EQ(TTimelineBins::WeekStart(8), 2) << "Sunday 1900-01-07";
    EXPECT_EQ(TTimelineBins::WeekStart(9), 9);
    EXPECT_EQ(TTimelineBins::WeekStart(1), -5) << "Sunday 1899-12-31 belongs to the week before";
    TTimelineBins bins;
    // 45000 is Wednesday 2023-03-15; its week starts Monday 44998. 45200 is 200 days later, a
    // Saturday (45000 + 200 = 45200, 200 = 28 weeks + 4 days), in the week of Monday 45194.
    bins.Add(45000.1, bidChrome);
    bins.Add(45001.1, bidChrome);
    bins.Add(45200.1, bidBrave);
    const std::vector<TTimelineBin> b = bins.Bins();
    ASSERT_EQ(b.size(), size_t((45194 - 44998) / 7 + 1));
    EXPECT_EQ(b.front().FirstDay, 44998);
    EXPECT_EQ(b.front().Days, 7);
    EXPECT_EQ(b.front().Total, 2);
    EXPECT_EQ(b.back().FirstDay, 45194);
    EXPECT_EQ(b.back().PerBrowser[size_t(bidBrave) + 1], 1);
    int total = 0;
    for (const TTimelineBin &bin : b)
        total += bin.Total;
    EXPECT_EQ(total, 3);
}

TEST(TimelineBins, EmptyAndCleared)
{
    TTimelineBins bins;
    EXPECT_TRUE(bins.Bins().empty());
    bins.Add(45000, bidIE);
    bins.Clear();
    EXPECT_TRUE(bins.Bins().empty());
    bins.Add(45000, bidIE);
    EXPECT_EQ(bins.Bins().size(), 1u) << "usable after a clear";
}

TEST(TimelineBins, HoursCoverWholeDaysAndMonthsTheirOwnLengths)
{
    TTimelineBins bins;
    // 45000 is 2023-03-15: visits at 06:30 and 06:45 that day, 23:10 the next.
    bins.Add(45000 + 6.5 / 24, bidChrome);
    bins.Add(45000 + 6.75 / 24, bidFirefox);
    bins.Add(45001 + 23.1 / 24, bidChrome);
    const std::vector<TTimelineBin> hours = bins.Bins(TBinUnit::Hour);
    ASSERT_EQ(hours.size(), 48u) << "two whole days of hours";
    EXPECT_EQ(hours[6].Total, 2);
    EXPECT_EQ(hours[6].FirstDay, 45000);
    EXPECT_DOUBLE_EQ(hours[6].Start, 45000 + 6.0 / 24);
    EXPECT_EQ(hours[24 + 23].Total, 1);
    EXPECT_EQ(hours[24 + 23].FirstDay, 45001);
    // 2023-02-20 (44977) to 2023-04-02 (45018): February (28 days), March (31), April.
    TTimelineBins months;
    months.Add(44977.5, bidChrome);
    months.Add(45018.5, bidChrome);
    const std::vector<TTimelineBin> m = months.Bins(TBinUnit::Month);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].FirstDay, 44958) << "1 February 2023";
    EXPECT_EQ(m[0].Days, 28);
    EXPECT_EQ(m[1].Days, 31);
    EXPECT_EQ(m[2].FirstDay, 45017) << "1 April 2023";
    EXPECT_EQ(m[0].Total + m[1].Total + m[2].Total, 2);
}

TEST(TimelineBins, TheUnitFollowsTheRoomForBars)
{
    struct Case { double first, last; int maxBins; TBinUnit unit; };
    const Case cases[] = {
        {45000.5, 45001.5, 480, TBinUnit::Hour},   // two days, room for 48 hours
        {45000.5, 45001.5, 40, TBinUnit::Day},     // two days in a narrow strip
        {45000.5, 45041.5, 480, TBinUnit::Day},    // six weeks
        {45000.5, 45041.5, 20, TBinUnit::Week},
        {45000.5, 46460.5, 480, TBinUnit::Week},   // four years: 209 weeks
        {45000.5, 46460.5, 150, TBinUnit::Month},
    };
    for (const Case &c : cases) {
        TTimelineBins bins;
        bins.Add(c.first, bidChrome);
        bins.Add(c.last, bidChrome);
        EXPECT_EQ(bins.UnitFor(c.maxBins), c.unit) << c.first << ".." << c.last << " in " << c.maxBins;
        EXPECT_LE(int(bins.Bins(bins.UnitFor(c.maxBins)).size()), std::max(c.maxBins, 48));
    }
}

TEST(TimelineBins, CopiesCountOnTheirOwn)
{
    TTimelineBins a;
    a.Add(45000.5, bidChrome);
    TTimelineBins b = a;
    b.Add(45000.6, bidChrome);
    a.Add(45000.7, bidFirefox);
    EXPECT_EQ(a.Bins()[0].Total, 2);
    EXPECT_EQ(b.Bins()[0].Total, 2);
    EXPECT_EQ(b.Bins()[0].PerBrowser[size_t(bidFirefox) + 1], 0);
}
