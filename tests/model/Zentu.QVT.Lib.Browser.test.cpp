#include "model/Zentu.QVT.Lib.Browser.h"
#include "tests/TestBrowser.h"
#include <QPointer>
#include <gtest/gtest.h>
#include <cmath>
#include <algorithm>
#include <iomanip>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

namespace {
// With the comparison and the search that the list keeps to itself.
class TestList : public TestBrowser {
public:
    using TestBrowser::TestBrowser;
    using TQVT_Browser::CompareRecords;
    using TQVT_Browser::FindRecord;
    void Swap(int AI, int AJ) { ExchangeRecords(AI, AJ); }
};

TURLRecord Rec(TDateTime ALast, const QString &AURL = QString(), const QString &ATitle = QString())
{
    TURLRecord r;
    r.LastVisited = ALast;
    r.URL = AURL;
    r.Title = ATitle;
    return r;
}

constexpr double kMs = 1.0 / 86400000.0;
} // namespace

TEST(BrowserTables, ExactTexts)
{
    EXPECT_EQ(BrowserNames[bidNone], QString());
    EXPECT_EQ(BrowserFolders[bidNone], "Talvenor");
    EXPECT_EQ(BrowserNames[bidPaleMoon], "Moonchild Productions Pale Moon");
    EXPECT_EQ(BrowserFolders[bidEdgeChromium], "Edge-Chromium");
    EXPECT_EQ(BrowserExeNames[bidYandex], "browser.exe");
    EXPECT_EQ(BrowserNames[bidBrave], "Brave Browser");
    EXPECT_EQ(BrowserFolders[bidIE], "IE");
}

TEST(BrowserComponent, NewComponentDefaults)
{
    TestList list;
    EXPECT_TRUE(list.ConvertTimeToLocal());
    EXPECT_TRUE(list.LiveData());
    EXPECT_FALSE(list.DataAvailable());
    EXPECT_TRUE(list.StorageFilename().isEmpty());
    EXPECT_FALSE(list.OnReadHeader());
    EXPECT_FALSE(list.OnWriteHeader());
    EXPECT_EQ(list.StorageInfo().SessionID, 4294967295u);
    EXPECT_EQ(list.StorageInfo().EXEBits, 32);
    EXPECT_EQ(list.StorageInfo().CSName, "Zentu QVT Component Suite");
    EXPECT_EQ(list.StorageFolder(), "Talvenor");
    EXPECT_TRUE(list.Temp().endsWith('/'));
}

TEST(BrowserComponent, OwnerDeletesComponent)
{
    QObject owner;
    QPointer<QObject> child = new TestList();
    child->setParent(&owner);
    EXPECT_FALSE(child.isNull());
    {
        QObject scoped;
        child->setParent(&scoped);
    }
    EXPECT_TRUE(child.isNull());
}

TEST(BrowserAddRecord, ReaderOverwritesBrowserAggregateKeeps)
{
    TestList reader(bidChrome), aggregate;
    TURLRecord r = Rec(1, "http://a");
    r.Browser = bidFirefox;
    r._Marked = r._Checked = true;
    r._ID = "7";
    r._Tag = 42;
    reader.AddRecord(r);
    aggregate.AddRecord(r);
    EXPECT_EQ(reader.GetRecord(0).Browser, bidChrome);
    EXPECT_EQ(aggregate.GetRecord(0).Browser, bidFirefox);
    for (const TQVT_Browser *b : {static_cast<TQVT_Browser *>(&reader), static_cast<TQVT_Browser *>(&aggregate)}) {
        EXPECT_FALSE(b->GetRecord(0)._Marked);
        EXPECT_FALSE(b->GetRecord(0)._Checked);
        EXPECT_EQ(b->GetRecord(0)._ID, "7");
        EXPECT_EQ(b->GetRecord(0)._Tag, 42);
    }
}

TEST(BrowserTemp, TrailingDelimiterAndEmptyIgnored)
{
    TestList list;
    list.SetTemp("/tmp/work");
    EXPECT_EQ(list.Temp(), "/tmp/work/");
    list.SetTemp("");
    EXPECT_EQ(list.Temp(), "/tmp/work/");
}

TEST(BrowserClear, KeepsDataAvailableAndEmptiesFiles)
{
    TestList list;
    list.AddRecord(Rec(1));
    list.SetFiles({"a", "b"});
    list.Clear();
    EXPECT_EQ(list.RecordCount(), 0);
    EXPECT_TRUE(list.Files().isEmpty());
}

TEST(BrowserCompareRecords, MillisecondResolution)
{
    TestList list;
    // 45000.5 is noon; 0.4 ms later rounds to the same millisecond of the day.
    list.AddRecord(Rec(45000.5));
    list.AddRecord(Rec(45000.5 + 0.4 * kMs));
    list.AddRecord(Rec(45000.5 + 1.0 * kMs));
    list.AddRecord(Rec(45001.0));
    list.AddRecord(Rec(45001.0 - 0.2 * kMs)); // the day before, rounding to the next midnight
    EXPECT_EQ(list.CompareRecords(0, 1, false), 0);
    EXPECT_EQ(list.CompareRecords(0, 2, false), -1);
    EXPECT_EQ(list.CompareRecords(2, 0, false), 1);
    EXPECT_EQ(list.CompareRecords(2, 0, true), -1);
    EXPECT_EQ(list.CompareRecords(3, 4, false), 0);
    EXPECT_EQ(list.CompareRecords(0, 3, false), -1);
}

// The rule at full length, as the comparison states it: on one day by the millisecond of the day,
// across days by the rounded milliseconds, beyond 1e11 days as numbers.
int ReferenceCompare(double a, double b)
{
    if (std::trunc(a) == std::trunc(b)) {
        const long long ma = std::llround(std::fabs(a - std::trunc(a)) * 86400000.0);
        const long long mb = std::llround(std::fabs(b - std::trunc(b)) * 86400000.0);
        return ma < mb ? -1 : (ma > mb ? 1 : 0);
    }
    if (std::fabs(a) < 1e11 && std::fabs(b) < 1e11 && std::llround(a * 86400000.0) == std::llround(b * 86400000.0))
        return 0;
    return a < b ? -1 : 1;
}

TEST(BrowserCompareRecords, AgreesWithTheFullRuleEverywhere)
{
    // Pairs close to and far from each other, on both sides of day 0, of midnights and of the
    // limits where the precision of a double runs out.
    std::mt19937_64 random(20261221);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double centres[] = {0, 1, 45000, 45000.999999, -1.5, -45000.25, 2958465.99999, 3e6, 3.1e6, 1e11, 1.2e15};
    const double gaps[] = {0, 0.4 * kMs, 1.0 * kMs, 1.6 * kMs, 2.0 * kMs, 2.5 * kMs, 1.0 / 24, 1, 1e4};
    for (int round = 0; round < 20000; ++round) {
        const double centre = centres[round % std::size(centres)];
        const double a = centre + (unit(random) - 0.5) * 4 * kMs * (1 + std::fabs(centre) * 1e-9);
        const double gap = gaps[(round / std::size(centres)) % std::size(gaps)] * (unit(random) < 0.5 ? -1 : 1);
        const double b = a + gap * (0.9 + 0.2 * unit(random));
        TestList list;
        list.AddRecord(Rec(a));
        list.AddRecord(Rec(b));
        ASSERT_EQ(list.CompareRecords(0, 1, false), ReferenceCompare(a, b)) << std::setprecision(17) << a << " " << b;
        ASSERT_EQ(list.CompareRecords(1, 0, true), ReferenceCompare(a, b)) << std::setprecision(17) << a << " " << b;
    }
}

// Times of damaged files may be any number: beyond 1e11 days their milliseconds do not fit a
// 64-bit integer, and they still sort as numbers (the fuzzer found a Mork file out of order).
TEST(BrowserCompareRecords, HugeTimesCompareAsNumbers)
{
    TestList list;
    list.AddRecord(Rec(1161208449364006.5));
    list.AddRecord(Rec(1157736227141784.2));
    list.AddRecord(Rec(-1e300));
    list.AddRecord(Rec(1e300));
    EXPECT_EQ(list.CompareRecords(0, 1, false), 1);
    EXPECT_EQ(list.CompareRecords(1, 0, false), -1);
    EXPECT_EQ(list.CompareRecords(2, 3, false), -1);
    EXPECT_EQ(list.CompareRecords(3, 3, false), 0);
    list.AddRecord(Rec(45000));
    list.Sort(false);
    const std::vector<double> sorted = {-1e300, 45000, 1157736227141784.2, 1161208449364006.5, 1e300};
    for (int i = 0; i < list.RecordCount(); ++i)
        EXPECT_EQ(list.GetRecord(i).LastVisited, sorted[size_t(i)]) << i;
}

TEST(BrowserSort, EmptyAndSingleUnchanged)
{
    TestList list;
    list.Sort(false);
    EXPECT_EQ(list.RecordCount(), 0);
    list.AddRecord(Rec(3, "x"));
    list.Sort(true);
    EXPECT_EQ(list.GetRecord(0).URL, "x");
}

TEST(BrowserSort, AscendingAndDescending)
{
    TestList list;
    const std::vector<double> values = {5, 3, 9, 1, 7, 3.5, 2, 8, 6, 4};
    for (double v : values)
        list.AddRecord(Rec(40000 + v));
    list.Sort(false);
    for (int i = 1; i < list.RecordCount(); ++i)
        EXPECT_LT(list.GetRecord(i - 1).LastVisited, list.GetRecord(i).LastVisited);
    list.Sort(true);
    for (int i = 1; i < list.RecordCount(); ++i)
        EXPECT_GT(list.GetRecord(i - 1).LastVisited, list.GetRecord(i).LastVisited);
}

// The order of equal keys follows the quicksort steps. Worked by hand for keys [1, 1, 1] named a, b, c:
// L=0, R=2, P=1. I stops at 0 (1 < 1 false), J stops at 2. Exchange 0,2 -> c b a, I=1, J=1.
// I=1: compare(1,1)=0 stops; J=1 stops; I==J: no exchange, I=2, J=0. L<J false. L=2; I<R false: done.
TEST(BrowserSort, EqualKeysFollowTheQuicksortSteps)
{
    TestList list;
    list.AddRecord(Rec(10, "a"));
    list.AddRecord(Rec(10, "b"));
    list.AddRecord(Rec(10, "c"));
    list.Sort(false);
    EXPECT_EQ(list.GetRecord(0).URL, "c");
    EXPECT_EQ(list.GetRecord(1).URL, "b");
    EXPECT_EQ(list.GetRecord(2).URL, "a");
}

TEST(BrowserSort, PivotFollowsItsElement)
{
    // A reference run of the same steps over plain integers must give the same permutation.
    std::vector<int> keys = {3, 1, 2, 3, 1, 2, 2, 3, 1, 1, 2, 3, 0, 5, 2, 2};
    std::vector<int> ids(keys.size());
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = int(i);
    TestList list;
    for (size_t i = 0; i < keys.size(); ++i)
        list.AddRecord(Rec(40000 + keys[i], QString::number(i)));
    QuickSortIndexes(
        int(keys.size()), [&](int I, int P) { return keys[I] < keys[P] ? -1 : (keys[I] > keys[P] ? 1 : 0); },
        [&](int I, int J) { std::swap(keys[I], keys[J]); std::swap(ids[I], ids[J]); });
    list.Sort(false);
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(list.GetRecord(int(i)).URL, QString::number(ids[i])) << i;
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

// Lists in order, reversed, or made of sorted runs are put in order without the quicksort; the
// result must be the quicksort's in every case, equal keys included (they keep the quicksort).
TEST(BrowserSort, ShortcutsLeaveTheQuicksortsOrder)
{
    struct Case {
        const char *name;
        std::vector<double> keys;
    };
    std::vector<double> twoRuns, manyRuns, tieAcrossRuns;
    for (int i = 0; i < 300; ++i)
        twoRuns.push_back(i % 2 ? 100 + i : 1000 + i);     // evens then odds would be two runs:
    std::sort(twoRuns.begin(), twoRuns.begin() + 150);      // ...made so: two ascending halves
    std::sort(twoRuns.begin() + 150, twoRuns.end());
    for (int r = 0; r < 80; ++r)                            // 80 runs: more than are merged
        for (int i = 0; i < 3; ++i)
            manyRuns.push_back(r + i * 100);
    tieAcrossRuns = {1, 2, 3, 4, 2, 5, 6};                  // 2 in both runs: a tie
    const Case cases[] = {
        {"ascending", {1, 2, 3, 4, 5, 6}},
        {"descending", {6, 5, 4, 3, 2, 1}},
        {"equal neighbours", {1, 2, 2, 3}},
        {"descending with a tie", {6, 5, 5, 4}},
        {"three runs", {5, 7, 9, 1, 2, 8, 3, 4, 6}},
        {"two runs", twoRuns},
        {"many runs", manyRuns},
        {"tie across runs", tieAcrossRuns},
    };
    for (const Case &c : cases) {
        for (const bool descending : {false, true}) {
            TestList list, reference;
            for (size_t i = 0; i < c.keys.size(); ++i) {
                list.AddRecord(Rec(40000 + c.keys[i], QString::number(i)));
                reference.AddRecord(Rec(40000 + c.keys[i], QString::number(i)));
            }
            list.Sort(descending);
            QuickSortIndexes(
                reference.RecordCount(), [&](int I, int P) { return reference.CompareRecords(I, P, descending); },
                [&](int I, int J) { reference.Swap(I, J); });
            for (int i = 0; i < list.RecordCount(); ++i)
                ASSERT_EQ(list.GetRecord(i).URL, reference.GetRecord(i).URL) << c.name << (descending ? " desc " : " asc ") << i;
        }
    }
}

TEST(BrowserSearch, UrlThenTitleCaseInsensitive)
{
    TestList list;
    list.AddRecord(Rec(1, "http://example.com/News", "Front page"));
    list.AddRecord(Rec(2, "http://other.org/", "Daily NEWS digest"));
    list.AddRecord(Rec(3, "http://third.net/", "Weather"));
    list.AddRecord(Rec(4, "", ""));
    list.Search("news");
    EXPECT_TRUE(list.GetRecord(0)._Marked);
    EXPECT_TRUE(list.GetRecord(1)._Marked);
    EXPECT_FALSE(list.GetRecord(2)._Marked);
    EXPECT_FALSE(list.GetRecord(3)._Marked);
    list.Search("weather");
    EXPECT_FALSE(list.GetRecord(0)._Marked);
    EXPECT_TRUE(list.GetRecord(2)._Marked);
    list.Search("");
    for (int i = 0; i < list.RecordCount(); ++i)
        EXPECT_FALSE(list.GetRecord(i)._Marked);
}

TEST(BrowserSetChecked, SetsOnlyThatRecord)
{
    TestList list;
    list.AddRecord(Rec(1));
    list.AddRecord(Rec(2));
    list.SetChecked(1, true);
    EXPECT_FALSE(list.GetRecord(0)._Checked);
    EXPECT_TRUE(list.GetRecord(1)._Checked);
}

TEST(BrowserFindRecord, BitExactTimeAndCaseSensitiveUrl)
{
    TestList list;
    list.AddRecord(Rec(45000.25, "http://a/"));
    list.AddRecord(Rec(45000.25, "http://b/"));
    EXPECT_EQ(list.FindRecord(Rec(45000.25, "http://b/")), 1);
    EXPECT_EQ(list.FindRecord(Rec(std::nextafter(45000.25, 1e9), "http://a/")), -1);
    EXPECT_EQ(list.FindRecord(Rec(45000.25, "HTTP://A/")), -1);
    TestList empty;
    EXPECT_EQ(empty.FindRecord(Rec(1, "x")), -1);
}

TEST(BrowserEXE, EdgeHasFixedPathOthersNeedNoRegistry)
{
    TestList edge(bidEdge), safari(bidSafari);
    EXPECT_EQ(edge.BrowserEXE(), "C:\\Windows\\SystemApps\\Microsoft.MicrosoftEdge_8wekyb3d8bbwe\\MicrosoftEdge.exe");
    // Safari has no executable on this platform, and no registry to name one.
    EXPECT_TRUE(safari.BrowserEXE().isEmpty());
}

TEST(BrowserRecordsAdded, CountsEveryAddOnAnyThread)
{
    const int64_t before = TQVT_Browser::RecordsAdded();
    TestBrowser a(bidChrome);
    std::thread worker([] {
        TestBrowser b(bidFirefox);
        for (int i = 0; i < 1000; ++i)
            b.AddRecord(TURLRecord());
    });
    for (int i = 0; i < 500; ++i)
        a.AddRecord(TURLRecord());
    worker.join();
    EXPECT_EQ(TQVT_Browser::RecordsAdded() - before, 1500);
}
