/*
 * Checks where the Internet Explorer component takes its records from: the URL history service, a
 * WebCache database or index.dat files. A test fills some of these sources with AddIndexDAT,
 * AddWebCache or SetSource, sets the switches and the profile folder, calls RefreshData and
 * compares the addresses from Urls. By default the service is asked; with a profile folder
 * index.dat is read instead, unless UseWebCache is on and the database gives records. Switches and
 * folder have to be set before RefreshData, which does the reading.
 */
#include "readers/ie/Zentu.QVT.Component.IE.h"
#include "readers/ie/Zentu.QVT.Lib.IndexDAT.h"
#include "readers/ie/Zentu.QVT.Lib.URLHistory.h"
#include "tests/FakeUrlHistory.h"
#include "tests/IndexDATBuilder.h"
#include "tests/TestSupport.h"
#include "tests/WebCacheProfile.h"
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
// A copied Windows profile with a History.IE5 index.dat and a WebCache database, and an
// Internet Explorer component wired to the in-memory engine and a listed URL history.
class IE : public TWebCacheProfileTest<TQVT_IE> {
protected:
    void SetUp() override
    {
        TWebCacheProfileTest::SetUp();
        FIE = FComponent.get();
    }

    // Writes one record per address into the profile's History.IE5 folder. The visit times rise by
    // a second per record from 1400000000, so the time-sorted result keeps the order of AUrls.
    void AddIndexDAT(const QList<QByteArray> &AUrls)
    {
        TIndexDATBuilder b;
        b.HashTable();
        int i = 0;
        for (const QByteArray &url : AUrls) {
            TIndexDATRecord r;
            r.LastVisited = r.FirstVisited = FileTime(1400000000 + i++);
            r.Location = "Visited: examined@" + url;
            b.Link(b.Record(r), 0x1000);
        }
        const QString folder = FProfile + QStringLiteral("/AppData/Local/Microsoft/Windows/History/History.IE5");
        QDir().mkpath(folder);
        ASSERT_TRUE(TIndexDATBuilder::Save(folder + QStringLiteral("/index.dat"), b.Finish()));
    }

    // The ID also shifts the visit time, so container 2 is a second later than container 1.
    static TFakeWebCache::TContainer History(int64_t AId, const QString &ADirectory, const QString &AUrl)
    {
        return {AId, QStringLiteral("History"), ADirectory, {TFakeWebCache::Row(AUrl, FileTime(1500000000 + AId), 1)}};
    }

    QStringList Urls() const
    {
        QStringList urls;
        for (int i = 0; i < FIE->RecordCount(); ++i)
            urls << FIE->GetRecord(i).URL;
        return urls;
    }

    TQVT_IE *FIE = nullptr;
};

TEST_F(IE, Defaults)
{
    EXPECT_TRUE(FIE->UseURLHistoryAPI());
    EXPECT_FALSE(FIE->UseWebCache());
    EXPECT_TRUE(FIE->CheckWebCacheDB());
    EXPECT_EQ(FIE->StorageFolder(), QStringLiteral("IE"));
    EXPECT_EQ(FIE->BrowserID(), bidIE);
    EXPECT_EQ(FIE->WebCache()->BrowserID(), bidIE);
    EXPECT_TRUE(FIE->ProfileFolder().isEmpty());
}

TEST_F(IE, SourceSwitchesTurnEachOtherOff)
{
    FIE->SetUseWebCache(true);
    EXPECT_TRUE(FIE->UseWebCache());
    EXPECT_FALSE(FIE->UseURLHistoryAPI());
    FIE->SetUseURLHistoryAPI(true);
    EXPECT_TRUE(FIE->UseURLHistoryAPI());
    EXPECT_FALSE(FIE->UseWebCache());
    // Writing false leaves the other as it is.
    FIE->SetUseWebCache(false);
    EXPECT_TRUE(FIE->UseURLHistoryAPI());
    // This leaves both off, an allowed state in which a profile is read from index.dat alone.
    FIE->SetUseURLHistoryAPI(false);
    EXPECT_FALSE(FIE->UseURLHistoryAPI());
    EXPECT_FALSE(FIE->UseWebCache());
    FIE->SetCheckWebCacheDB(false);
    EXPECT_FALSE(FIE->WebCache()->CheckDB());
}

TEST_F(IE, TheServiceEntriesAloneWhenItGivesAny)
{
    int calls = 0;
    // The source counts its calls, so the test can tell that one refresh asks the service once.
    FIE->URLHistory()->SetSource(UrlHistorySource({{QStringLiteral("http://service/"), QStringLiteral("S"), FileTime(1600000000), 0}}, false, &calls));
    FIE->RefreshData();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Urls(), QStringList{"http://service/"});
    EXPECT_EQ(FIE->GetRecord(0).Browser, bidIE);
    EXPECT_TRUE(FEse.FOpenedFiles.isEmpty()); // no WebCache read
}

TEST_F(IE, NothingAtAllOnThisMachineByDefault)
{
    FIE->RefreshData();
    EXPECT_EQ(FIE->RecordCount(), 0);
}

TEST_F(IE, AProfileIsReadFromItsIndexDATAndTheServiceIsNotAsked)
{
    AddIndexDAT({"http://index-a/", "http://index-b/"});
    // The service describes the machine the program runs on, not the copied profile, so a call
    // here would mix in foreign visits.
    int calls = 0;
    FIE->URLHistory()->SetSource(UrlHistorySource({{QStringLiteral("http://this-machine/"), QString(), FileTime(1600000000), 0}}, false, &calls));
    FIE->SetProfileFolder(FProfile);
    FIE->RefreshData();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Urls(), (QStringList{"http://index-a/", "http://index-b/"}));
}

TEST_F(IE, WithBothSwitchesOffOnlyIndexDATIsRead)
{
    AddIndexDAT({"http://index/"});
    AddWebCache({History(1, "x", "http://webcache/")});
    FIE->SetUseURLHistoryAPI(false);
    FIE->SetProfileFolder(FProfile);
    FIE->RefreshData();
    EXPECT_EQ(Urls(), QStringList{"http://index/"});
    EXPECT_TRUE(FEse.FOpenedFiles.isEmpty());
}

TEST_F(IE, WebCacheRecordsWinOverIndexDAT)
{
    AddIndexDAT({"http://index-a/", "http://index-b/", "http://index-c/"});
    // Both containers are named History; only the directory tells Edge's from Internet Explorer's.
    AddWebCache({History(1, "C:\\History.IE5\\", "http://ie/"), History(2, "C:\\MicrosoftEdge\\History\\", "http://edge/")});
    FIE->SetUseWebCache(true);
    FIE->SetProfileFolder(FProfile);
    FIE->RefreshData();
    // Internet Explorer's "History" container, not Edge's (the Edge component lists that one),
    // and nothing of index.dat.
    EXPECT_EQ(Urls(), (QStringList{"http://ie/"}));
    EXPECT_TRUE(FIE->WebCache()->SkipEdgeContainers());
    ASSERT_EQ(FEse.FOpenedFiles.size(), 1);
    EXPECT_TRUE(FEse.FOpenedFiles.first().startsWith(FDir.path() + QStringLiteral("/temp/"))); // a copy
}

TEST_F(IE, AnEmptyWebCacheFallsBackToIndexDAT)
{
    AddIndexDAT({"http://index/"});
    // A container named Content yields no history records, so the database counts as empty
    // although it holds a row.
    AddWebCache({{1, QStringLiteral("Content"), QString(), {TFakeWebCache::Row("http://content/", FileTime(1500000000), 1)}}});
    FIE->SetUseWebCache(true);
    FIE->SetProfileFolder(FProfile);
    FIE->RefreshData();
    EXPECT_EQ(Urls(), QStringList{"http://index/"});
}

TEST_F(IE, TheSourcesHoldNothingAfterwards)
{
    AddIndexDAT({"http://index/"});
    AddWebCache({History(1, "", "http://webcache/")});
    FIE->SetUseWebCache(true);
    FIE->SetProfileFolder(FProfile);
    FIE->RefreshData();
    EXPECT_EQ(FIE->RecordCount(), 1);
    // The component keeps its own copy of the record while each of the three sources is empty.
    EXPECT_EQ(FIE->WebCache()->RecordCount(), 0);
    EXPECT_EQ(FIE->URLHistory()->RecordCount(), 0);
    EXPECT_EQ(FIE->IndexDAT()->RecordCount(), 0);
    EXPECT_TRUE(FIE->WebCache()->Files().isEmpty());
    // The working copies are gone with them.
    EXPECT_TRUE(QDir(FDir.path() + QStringLiteral("/temp")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_FALSE(FIE->DataAvailable());
}

TEST_F(IE, RecordsKeepTheirSourceOrderAndEachRefreshReplacesThem)
{
    // The later visit is listed first, 1600000100 before 1600000000, so the expected order shows
    // that the records are sorted by time. The second refresh would give four records if it
    // appended.
    FIE->URLHistory()->SetSource(UrlHistorySource({{QStringLiteral("http://b/"), QString(), FileTime(1600000100), 0},
                                                   {QStringLiteral("http://a/"), QString(), FileTime(1600000000), 0}}));
    FIE->RefreshData();
    FIE->RefreshData();
    EXPECT_EQ(Urls(), (QStringList{"http://a/", "http://b/"}));
}

TEST_F(IE, TheSourcesTimeSettingIsTheirOwn)
{
    // In this zone notation the sign is reversed: JST-9 means UTC+9. 1600000000 is 12:26:40 UTC on
    // 13 September 2020, which becomes 21:26:40.
    ScopedTimeZone zone("JST-9");
    FIE->URLHistory()->SetSource(UrlHistorySource({{QStringLiteral("http://a/"), QString(), FileTime(1600000000), 0}}));
    FIE->SetConvertTimeToLocal(false); // not passed on
    FIE->SetSourcesConvertTimeToLocal(true);
    FIE->RefreshData();
    ASSERT_EQ(FIE->RecordCount(), 1);
    EXPECT_EQ(FormatDateTime(FIE->GetRecord(0).LastVisited), QStringLiteral("2020-09-13 21:26:40.000"));
}

TEST_F(IE, AServiceThatCannotBeReachedRaisesThroughRefreshData)
{
    // The index.dat is no fallback for a failing service: the exception leaves RefreshData. No
    // profile folder is set, so the service is the source asked.
    AddIndexDAT({"http://index/"});
    FIE->URLHistory()->SetSource(UnreachableUrlHistory());
    EXPECT_THROW(FIE->RefreshData(), std::runtime_error);
}
} // namespace
