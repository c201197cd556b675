/*
 * Checks how a reader turns the entries of a replaceable history source into URL records. Each
 * test sets a source where it needs one, calls RefreshData and then looks at the count or the
 * records. The tests fix the order by last visit, the fields carried over, the dropping of blank
 * addresses, and what is left after an enumeration fails or the source cannot be created.
 */
#include "readers/ie/Zentu.QVT.Lib.URLHistory.h"
#include "tests/FakeUrlHistory.h"
#include "tests/TestSupport.h"
#include <gtest/gtest.h>

namespace {
// Times are Unix seconds. An AUpdated of 0 means not given, and the visit time is used for both
// fields.
TStatURL Entry(const QString &AUrl, const QString &ATitle, int64_t AVisited, int64_t AUpdated = 0)
{
    return TStatURL{AUrl, ATitle, FileTime(AVisited), FileTime(AUpdated ? AUpdated : AVisited)};
}

THistory Records(const TQVT_Browser &AReader)
{
    THistory list;
    for (int i = 0; i < AReader.RecordCount(); ++i)
        list << AReader.GetRecord(i);
    return list;
}

TEST(URLHistory, TheDefaultSourceHereEnumeratesNothing)
{
    TQVT_IE_URLHist reader(nullptr);
    reader.RefreshData();
    EXPECT_EQ(reader.RecordCount(), 0);
    EXPECT_EQ(reader.BrowserID(), bidIE);
    EXPECT_EQ(reader.StorageFolder(), QStringLiteral("IE"));
}

TEST(URLHistory, EntriesBecomeRecordsOldestFirst)
{
    TQVT_IE_URLHist reader(nullptr);
    reader.SetConvertTimeToLocal(false);
    // Given out of order on purpose: the visits at +100, +0 and +50 seconds must come back as +0,
    // +50 and +100.
    reader.SetSource(UrlHistorySource({Entry("http://late/", "Late", 1600000100, 1600000000),
                                       Entry(" user@http://early/ ", "", 1600000000),
                                       Entry("http://late/", "Late again", 1600000050)}));
    reader.RefreshData();
    const THistory list = Records(reader);
    ASSERT_EQ(list.size(), 3);
    // Taken whole: no trimming and no "@" removal; the same address twice is kept twice.
    EXPECT_EQ(list[0].URL, QStringLiteral(" user@http://early/ "));
    EXPECT_TRUE(list[0].Title.isEmpty());
    EXPECT_EQ(list[1].Title, QStringLiteral("Late again"));
    EXPECT_EQ(list[2].URL, QStringLiteral("http://late/"));
    // The visited time becomes LastVisited and the updated time FirstVisited: 1600000100 is
    // 12:28:20 UTC, 100 seconds after 12:26:40.
    EXPECT_EQ(FormatDateTime(list[2].LastVisited), QStringLiteral("2020-09-13 12:28:20.000"));
    EXPECT_EQ(FormatDateTime(list[2].FirstVisited), QStringLiteral("2020-09-13 12:26:40.000"));
    for (const TURLRecord &r : list) {
        EXPECT_EQ(r.VisitCount, 0u);
        EXPECT_EQ(r.Browser, bidIE);
    }
}

TEST(URLHistory, BlankAddressesAreDropped)
{
    TQVT_IE_URLHist reader(nullptr);
    reader.SetSource(UrlHistorySource({Entry("", "t", 1600000000), Entry(" \t\r\n", "t", 1600000000),
                                       Entry("http://kept/", "", 1600000000)}));
    reader.RefreshData();
    ASSERT_EQ(reader.RecordCount(), 1);
    EXPECT_EQ(reader.GetRecord(0).URL, QStringLiteral("http://kept/"));
}

TEST(URLHistory, EachRefreshStartsFromNothing)
{
    TQVT_IE_URLHist reader(nullptr);
    reader.SetSource(UrlHistorySource({Entry("http://a/", "", 1600000000)}));
    reader.RefreshData();
    reader.RefreshData();
    EXPECT_EQ(reader.RecordCount(), 1);
    EXPECT_FALSE(reader.DataAvailable()); // the owner looks at the count instead
}

TEST(URLHistory, LocalTimeFollowsTheSystemZone)
{
    // POSIX zone strings count hours west of UTC as positive, so JST-9 is UTC+9 and 12:26:40
    // becomes 21:26:40. Conversion is left at its default here, which is on.
    ScopedTimeZone zone("JST-9");
    TQVT_IE_URLHist reader(nullptr);
    reader.SetSource(UrlHistorySource({Entry("http://a/", "", 1600000000)}));
    reader.RefreshData();
    ASSERT_EQ(reader.RecordCount(), 1);
    EXPECT_EQ(FormatDateTime(reader.GetRecord(0).LastVisited), QStringLiteral("2020-09-13 21:26:40.000"));
}

TEST(URLHistory, EnumerationThatFailsGivesAnEmptyList)
{
    TQVT_IE_URLHist reader(nullptr);
    reader.SetSource(UrlHistorySource({Entry("http://a/", "", 1600000000)}));
    reader.RefreshData();
    // The flag makes the enumeration fail. The reader already holds one record from the refresh
    // before, so a count of 0 shows that old records do not survive the failure.
    reader.SetSource(UrlHistorySource({Entry("http://a/", "", 1600000000)}, true));
    reader.RefreshData();
    EXPECT_EQ(reader.RecordCount(), 0);
}

TEST(URLHistory, AServiceThatCannotBeCreatedRaisesWithTheListEmpty)
{
    TQVT_IE_URLHist reader(nullptr);
    reader.SetSource(UrlHistorySource({Entry("http://a/", "", 1600000000)}));
    reader.RefreshData();
    reader.SetSource(UnreachableUrlHistory());
    // Unlike a failed enumeration, this one reaches the caller as an exception, and the earlier
    // record must be gone by then.
    EXPECT_THROW(reader.RefreshData(), std::runtime_error);
    EXPECT_EQ(reader.RecordCount(), 0);
}
} // namespace
