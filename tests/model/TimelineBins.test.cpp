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
