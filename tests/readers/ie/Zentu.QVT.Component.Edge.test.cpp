/*
 * Checks that the Edge component lists the visits of Edge alone from a WebCache database and
 * cleans up after the read. TWebCacheProfileTest supplies the profile folder, the fake database
 * engine FEse and the component, and AddWebCache fills the database. A test then sets the profile
 * folder and calls RefreshData, in that order, because RefreshData with no folder set opens
 * nothing here.
 */
#include "readers/ie/Zentu.QVT.Component.Edge.h"
#include "tests/TestSupport.h"
#include "tests/WebCacheProfile.h"
#include <QDir>
#include <gtest/gtest.h>

namespace {
class Edge : public TWebCacheProfileTest<TQVT_Edge> {
protected:
    void SetUp() override
    {
        TWebCacheProfileTest::SetUp();
        FEdge = FComponent.get();
    }
    TQVT_Edge *FEdge = nullptr;
};

TEST_F(Edge, Defaults)
{
    EXPECT_EQ(FEdge->StorageFolder(), QStringLiteral("Edge"));
    EXPECT_EQ(FEdge->BrowserID(), bidEdge);
    EXPECT_EQ(FEdge->WebCache()->BrowserID(), bidEdge);
    EXPECT_TRUE(FEdge->CheckWebCacheDB());
    FEdge->SetCheckWebCacheDB(false);
    EXPECT_FALSE(FEdge->WebCache()->CheckDB());
    EXPECT_EQ(FEdge->BrowserEXE(),
              QStringLiteral("C:\\Windows\\SystemApps\\Microsoft.MicrosoftEdge_8wekyb3d8bbwe\\MicrosoftEdge.exe"));
}

TEST_F(Edge, OnlyTheHistoryContainersOfEdge)
{
    // Container 1 has the right name but a History.IE5 directory, container 3 an Edge directory
    // but the name Content, so only container 2 counts. Its rows stand newest first and must come
    // out by time, edge-a (1500000001) before edge-b (1500000002).
    AddWebCache({{1, QStringLiteral("History"), QStringLiteral("C:\\Users\\u\\AppData\\Local\\Microsoft\\Windows\\History\\History.IE5\\"),
                  {TFakeWebCache::Row("http://ie/", FileTime(1500000000), 1)}},
                 {2, QStringLiteral("History"), QStringLiteral("C:\\Users\\u\\AppData\\Local\\Packages\\Microsoft.MicrosoftEdge_8wekyb3d8bbwe\\AC\\MicrosoftEdge\\History\\"),
                  {TFakeWebCache::Row("http://edge-b/", FileTime(1500000002), 3), TFakeWebCache::Row("http://edge-a/", FileTime(1500000001), 2)}},
                 {3, QStringLiteral("Content"), QStringLiteral("C:\\MicrosoftEdge\\Cache\\"),
                  {TFakeWebCache::Row("http://edge-content/", FileTime(1500000000), 1)}}});
    FEdge->SetProfileFolder(FProfile);
    FEdge->RefreshData();
    ASSERT_EQ(FEdge->RecordCount(), 2);
    EXPECT_EQ(FEdge->GetRecord(0).URL, QStringLiteral("http://edge-a/"));
    EXPECT_EQ(FEdge->GetRecord(1).URL, QStringLiteral("http://edge-b/"));
    EXPECT_EQ(FEdge->GetRecord(1).VisitCount, 3u);
    EXPECT_EQ(FEdge->GetRecord(0).Browser, bidEdge);
    // After the read the records belong to the component alone: the WebCache reader is emptied and
    // the working copies in temp are gone.
    EXPECT_EQ(FEdge->WebCache()->RecordCount(), 0);
    EXPECT_TRUE(QDir(FDir.path() + QStringLiteral("/temp")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_FALSE(FEdge->DataAvailable());
}

TEST_F(Edge, EachRefreshReplacesTheRecords)
{
    AddWebCache({{2, QStringLiteral("History"), QStringLiteral("MicrosoftEdge"), {TFakeWebCache::Row("http://edge/", FileTime(1500000000), 1)}}});
    FEdge->SetProfileFolder(FProfile);
    FEdge->RefreshData();
    FEdge->RefreshData();
    EXPECT_EQ(FEdge->RecordCount(), 1);
}

TEST_F(Edge, NothingOnThisMachineByDefault)
{
    FEdge->RefreshData();
    EXPECT_EQ(FEdge->RecordCount(), 0);
    EXPECT_TRUE(FEse.FOpenedFiles.isEmpty());
}
} // namespace
