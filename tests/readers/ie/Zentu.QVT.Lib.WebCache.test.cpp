/*
 * Checks a reader that collects URL records from the history containers of WebCache databases. A
 * fake engine stands in for most tests: a database is registered under a key, a file holding that
 * key is written, and the reader opens the file through the fake's opener. LoadFromFile reads a
 * file where it lies, while ScanFiles copies matching files into a folder of its own, RefreshData
 * reads those copies and Clear removes them. The last tests set no opener and run the real engine
 * on damaged, foreign and truncated files.
 */
#include "readers/ie/Zentu.QVT.Lib.WebCache.h"
#include "tests/FakeEse.h"
#include "tests/TestSupport.h"
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
// 2020-09-13 12:26:40 UTC (Unix 1,600,000,000) as a FILETIME.
constexpr uint64_t kAccessed = (1600000000ULL + 11644473600ULL) * 10000000ULL;

class TTestWebCache : public TQVT_WebCache {
public:
    using TQVT_WebCache::TQVT_WebCache;
    // Clears a protected flag that no public call in these tests changes directly; with it false,
    // ScanFiles must leave the reader as it is.
    void MakeLoaded() { FLiveData = false; }
};

class WebCache : public ::testing::Test {
protected:
    // A file holding AKey, which the fake engine opens as the database registered under it.
    QString DatabaseFile(const QByteArray &AKey, const QString &AName = QStringLiteral("WebCacheV01.dat"))
    {
        // AName may contain subfolders, so the parent path is created first. The file is closed
        // when f goes out of scope at the return, which puts the key on disk before a reader opens
        // it.
        const QString path = FDir.path() + QLatin1Char('/') + AName;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AKey);
        return path;
    }

    // The records of one database read in place, UTC times.
    THistory Read(const QList<TFakeWebCache::TContainer> &AContainers, TBrowserID ABrowser = bidIE)
    {
        // The tables are filled before the load because LoadFromFile reads at once. The opener,
        // browser and time setting also have to be in place by then, as they decide what is read
        // and how.
        TFakeWebCache::Fill(*FEse.Add("db"), AContainers);
        TQVT_WebCache reader(nullptr);
        reader.SetDatabaseOpener(FEse.Opener());
        reader.SetBID(ABrowser);
        reader.SetConvertTimeToLocal(false);
        reader.LoadFromFile(DatabaseFile("db"));
        THistory list;
        for (int i = 0; i < reader.RecordCount(); ++i)
            list << reader.GetRecord(i);
        return list;
    }

    // Sorted by text so that a comparison does not depend on record order. Many rows here share
    // the same access time, which leaves their order among themselves open.
    static QStringList Urls(const THistory &AList)
    {
        QStringList urls;
        for (const TURLRecord &r : AList)
            urls << r.URL;
        urls.sort();
        return urls;
    }

    // A container with a single row, visited once at kAccessed.
    static TFakeWebCache::TContainer Container(int64_t AId, const QString &AName, const QString &ADirectory,
                                               const QString &AUrl)
    {
        return {AId, AName, ADirectory, {TFakeWebCache::Row(AUrl, kAccessed, 1)}};
    }

    QTemporaryDir FDir;
    TFakeEse FEse;
};

TEST_F(WebCache, InternetExplorerTakesEveryHistoryContainer)
{
    // The name must match as a whole but in any case: "history" is taken and "HistoryX" is not.
    // The directory plays no part for this browser, so container 2 counts although its path names
    // Edge.
    const THistory list = Read({Container(1, "History", "C:\\Users\\u\\AppData\\Local\\Microsoft\\Windows\\History\\History.IE5\\", "http://one/"),
                                Container(2, "history", "C:\\Users\\u\\MicrosoftEdge\\History\\", "http://two/"),
                                Container(3, "Content", "C:\\Users\\u\\INetCache\\IE\\", "http://content/"),
                                Container(4, "HistoryX", "", "http://other/")});
    EXPECT_EQ(Urls(list), (QStringList{"http://one/", "http://two/"}));
    for (const TURLRecord &r : list)
        EXPECT_EQ(r.Browser, bidIE);
}

TEST_F(WebCache, EdgeTakesHistoryContainersWhoseDirectoryNamesEdge)
{
    // Both conditions must hold. Container 1 has the right name but no Edge in its directory, and
    // container 3 has an Edge directory but the wrong name, which leaves container 2.
    const THistory list = Read({Container(1, "History", "C:\\Users\\u\\AppData\\Local\\Microsoft\\Windows\\History\\History.IE5\\", "http://ie/"),
                                Container(2, "History", "C:\\Users\\u\\AppData\\Local\\Packages\\Microsoft.MicrosoftEDGE_8wekyb3d8bbwe\\AC\\MicrosoftEdge\\History\\", "http://edge/"),
                                Container(3, "Content", "C:\\Users\\u\\MicrosoftEdge\\Cache\\", "http://edgecontent/")},
                               bidEdge);
    EXPECT_EQ(Urls(list), QStringList{"http://edge/"});
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].Browser, bidEdge);
}

TEST_F(WebCache, OtherBrowsersTakeNoContainer)
{
    // This container would pass the name and directory tests of both supported browsers, so the
    // empty result comes from the browser ID alone.
    EXPECT_TRUE(Read({Container(1, "History", "edge", "http://x/")}, bidChrome).isEmpty());
}

TEST_F(WebCache, RecordFieldsFromTheRow)
{
    TFakeWebCache::TContainer c{7, "History", "", {}};
    // The count is 2^32 + 5, so cutting it to 32 bits leaves 5. In the address, the blanks and the
    // control character go first, then "Visited: user@".
    c.Rows << TFakeWebCache::Row(" Visited: user@http://example.com/page \u0001", kAccessed, 0x100000005ULL);
    const THistory list = Read({c});
    ASSERT_EQ(list.size(), 1);
    // Trimmed of blanks and control characters, then everything up to the first "@" dropped.
    EXPECT_EQ(list[0].URL, QStringLiteral("http://example.com/page"));
    EXPECT_EQ(list[0].VisitCount, 5u); // the low 32 bits
    EXPECT_EQ(FormatDateTime(list[0].LastVisited), QStringLiteral("2020-09-13 12:26:40.000"));
    // The row supplies an access time but no first visit or title, so these stay at zero and
    // empty.
    EXPECT_EQ(list[0].FirstVisited, 0);
    EXPECT_TRUE(list[0].Title.isEmpty());
}

TEST_F(WebCache, NullEmptyAndMissingValues)
{
    TFakeWebCache::TContainer c{1, "History", "", {}};
    auto nullUrl = TFakeWebCache::Row("x", kAccessed, 1);
    // An empty optional stands for a NULL column. This row and the two with an empty or blank
    // address are dropped, so three of the six rows remain.
    nullUrl["Url"] = std::nullopt;
    auto emptyUrl = TFakeWebCache::Row("", kAccessed, 1);
    auto blankUrl = TFakeWebCache::Row(QStringLiteral(" \t"), kAccessed, 1);
    // A missing time does not drop the row. It reads as 0, which sorts before real dates, and that
    // is why this record can be checked at index 0.
    auto nullTime = TFakeWebCache::Row("http://no-time/", 0, 2);
    nullTime["AccessedTime"] = std::nullopt;
    auto shortCount = TFakeWebCache::Row("http://short-count/", kAccessed, 0);
    shortCount["AccessCount"] = QByteArray("\x09", 1); // one byte, zero-extended
    auto oddText = TFakeWebCache::Row("http://odd/", kAccessed, 1);
    // The odd last byte is ignored and the address before it is kept whole.
    oddText["Url"] = EseText("http://odd/") + QByteArray("x", 1); // half a character at the end
    c.Rows << nullUrl << emptyUrl << blankUrl << nullTime << shortCount << oddText;
    const THistory list = Read({c});
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].URL, QStringLiteral("http://no-time/"));
    EXPECT_EQ(list[0].LastVisited, 0); // no time at all, not 1601
    EXPECT_EQ(list[0].VisitCount, 2u);
    EXPECT_EQ(Urls(list), (QStringList{"http://no-time/", "http://odd/", "http://short-count/"}));
    for (const TURLRecord &r : list) {
        // Looked up by address because this record and the odd one have equal times, so their
        // positions are not fixed.
        if (r.URL == QLatin1String("http://short-count/")) {
            EXPECT_EQ(r.VisitCount, 9u);
        }
    }
}

TEST_F(WebCache, MissingColumnsReadAsNothing)
{
    TFakeEseDatabaseData &data = *FEse.Add("db");
    TFakeWebCache::Fill(data, {Container(1, "History", "", "http://a/")});
    // Leaves out the time and count columns. The row is still kept because its address can be
    // read, and the absent values come out as 0.
    data.Tables["Container_1"].Columns = {QStringLiteral("Url")};
    TQVT_WebCache reader(nullptr);
    reader.SetDatabaseOpener(FEse.Opener());
    reader.LoadFromFile(DatabaseFile("db"));
    ASSERT_EQ(reader.RecordCount(), 1);
    EXPECT_EQ(reader.GetRecord(0).VisitCount, 0u);
    EXPECT_EQ(reader.GetRecord(0).LastVisited, 0);
}

TEST_F(WebCache, NegativeContainerIdNamesItsTable)
{
    TFakeEseDatabaseData &data = *FEse.Add("db");
    TFakeWebCache::Fill(data, {Container(-5, "History", "", "http://negative/")});
    TQVT_WebCache reader(nullptr);
    reader.SetDatabaseOpener(FEse.Opener());
    reader.LoadFromFile(DatabaseFile("db"));
    EXPECT_EQ(reader.RecordCount(), 1);
    // The table name is "Container_" followed by the signed decimal ID, so -5 gives
    // "Container_-5". Reading the ID as unsigned would look for a table that does not exist.
    EXPECT_TRUE(data.Opened.contains(QStringLiteral("Container_-5")));
}

TEST_F(WebCache, AContainerThatDoesNotOpenEndsTheFile)
{
    TFakeWebCache::TContainer second = Container(2, "History", "", "http://second/");
    // The container stays listed, but its table cannot be opened. Reading stops there: the records
    // of container 1 are kept and container 3 is not reached, although its table is present.
    second.Present = false;
    const THistory list = Read({Container(1, "History", "", "http://first/"), second,
                                Container(3, "History", "", "http://third/")});
    EXPECT_EQ(Urls(list), QStringList{"http://first/"});
}

TEST_F(WebCache, NoContainersTableOrNoDatabaseGivesNothing)
{
    FEse.Add("empty");
    TQVT_WebCache reader(nullptr);
    reader.SetDatabaseOpener(FEse.Opener());
    // Two different failures on one reader: a database that opens but has no tables, and a file
    // whose content matches no registered key. Neither raises an error or leaves a record.
    reader.LoadFromFile(DatabaseFile("empty"));
    reader.LoadFromFile(DatabaseFile("not a database", "other.dat"));
    EXPECT_EQ(reader.RecordCount(), 0);
    EXPECT_FALSE(reader.DataAvailable());
}

TEST_F(WebCache, NoRepeatTestAndSortedAscending)
{
    // FILETIME counts in 100 ns steps, so 20000000 is two seconds. This container is read first
    // but holds the latest visit, which must therefore end up last.
    TFakeWebCache::TContainer a{1, "History", "", {TFakeWebCache::Row("http://same/", kAccessed + 20000000, 1)}};
    TFakeWebCache::TContainer b{2, "History", "", {TFakeWebCache::Row("http://same/", kAccessed, 1),
                                                   TFakeWebCache::Row("http://same/", kAccessed, 1)}};
    const THistory list = Read({a, b});
    ASSERT_EQ(list.size(), 3);
    // The two earlier visits have equal times, so only "not later" can be asked of the first pair.
    // All three records stay, though their addresses are the same.
    EXPECT_LE(list[0].LastVisited, list[1].LastVisited);
    EXPECT_LT(list[1].LastVisited, list[2].LastVisited);
}

TEST_F(WebCache, LocalTimeFollowsTheSystemZone)
{
    // Central European time with its summer rule, from the last Sunday in March to the last in
    // October. September falls inside it, so the offset is two hours and 12:26:40 becomes
    // 14:26:40.
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    TFakeWebCache::Fill(*FEse.Add("db"), {Container(1, "History", "", "http://a/")});
    TQVT_WebCache reader(nullptr);
    reader.SetDatabaseOpener(FEse.Opener());
    reader.LoadFromFile(DatabaseFile("db"));
    ASSERT_EQ(reader.RecordCount(), 1);
    EXPECT_EQ(FormatDateTime(reader.GetRecord(0).LastVisited), QStringLiteral("2020-09-13 14:26:40.000"));
}

TEST_F(WebCache, LoadFromFileReadsInPlace)
{
    TFakeWebCache::Fill(*FEse.Add("db"), {Container(1, "History", "", "http://a/")});
    const QString file = DatabaseFile("db");
    TQVT_WebCache reader(nullptr);
    reader.SetDatabaseOpener(FEse.Opener());
    reader.LoadFromFile(file);
    EXPECT_EQ(FEse.FOpenedFiles, QStringList{file});
    // No copy is made for a direct load, so there is no scan folder, and Files names the original
    // path.
    EXPECT_TRUE(reader.ScanFolder().isEmpty());
    EXPECT_EQ(reader.Files(), QStringList{file});
}

TEST_F(WebCache, ScanFilesCopiesIntoAPrivateFolderAndReadsTheCopies)
{
    TFakeWebCache::Fill(*FEse.Add("v01"), {Container(1, "History", "", "http://v01/")});
    TFakeWebCache::Fill(*FEse.Add("v24"), {Container(1, "History", "", "http://v24/")});
    const QString source = FDir.path() + QStringLiteral("/profile/WebCache");
    DatabaseFile("v01", "profile/WebCache/WebCacheV01.dat");
    DatabaseFile("v24", "profile/WebCache/webcachev24.DAT");
    // The next two must not be copied: one has another extension and the other lies in a
    // subfolder. The file above them differs in case and must be found all the same.
    DatabaseFile("v01", "profile/WebCache/WebCacheV01.jfm");
    DatabaseFile("v01", "profile/WebCache/sub/WebCacheV01.dat");
    const QString temp = FDir.path() + QStringLiteral("/temp");

    TQVT_WebCache reader(nullptr);
    reader.SetDatabaseOpener(FEse.Opener());
    // Set before the scan, since the private folder is created beneath it. The folder need not
    // exist yet.
    reader.SetTemp(temp);
    reader.SetConvertTimeToLocal(false);
    reader.ScanFiles(source);
    const QString scan = reader.ScanFolder();
    ASSERT_FALSE(scan.isEmpty());
    EXPECT_EQ(QFileInfo(scan).path(), temp);
    // Masks out the owner's bits. An empty remainder means group and others have no access to the
    // copied history.
    EXPECT_EQ(QFileInfo(scan).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther |
                                                QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
    QStringList names;
    for (const QString &f : reader.Files()) {
        EXPECT_EQ(QFileInfo(f).path(), scan);
        names << QFileInfo(f).fileName();
    }
    names.sort(Qt::CaseInsensitive);
    EXPECT_EQ(names, (QStringList{"WebCacheV01.dat", "webcachev24.DAT"}));

    reader.RefreshData();
    EXPECT_EQ(Urls([&] { THistory l; for (int i = 0; i < reader.RecordCount(); ++i) l << reader.GetRecord(i); return l; }()),
              (QStringList{"http://v01/", "http://v24/"}));
    // Shows that the engine was given the copies and not the source files.
    for (const QString &opened : FEse.FOpenedFiles)
        EXPECT_TRUE(opened.startsWith(scan)) << opened.toStdString();

    // The copies go with the records; the sources stay as they were.
    reader.Clear();
    EXPECT_FALSE(QFileInfo::exists(scan));
    EXPECT_TRUE(QFileInfo::exists(source + QStringLiteral("/WebCacheV01.dat")));
    // The private folder goes with its files, while the temp folder that held it remains and is
    // empty.
    EXPECT_TRUE(QDir(temp).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(WebCache, EachScanHasItsOwnFolder)
{
    DatabaseFile("v01", "src/WebCacheV01.dat");
    // Both readers share one temp folder. Their scan folders must still differ, or clearing one
    // reader would delete the copies the other relies on. No opener is needed because nothing is
    // read.
    TQVT_WebCache first(nullptr), second(nullptr);
    first.SetTemp(FDir.path() + "/temp");
    second.SetTemp(FDir.path() + "/temp");
    first.ScanFiles(FDir.path() + "/src");
    second.ScanFiles(FDir.path() + "/src");
    EXPECT_NE(first.ScanFolder(), second.ScanFolder());
    EXPECT_EQ(first.Files().size(), 1);
    EXPECT_EQ(second.Files().size(), 1);
}

TEST_F(WebCache, ScanFilesWithoutDatabasesOrWithAnEmptyPathMakesNothing)
{
    TQVT_WebCache reader(nullptr);
    reader.SetTemp(FDir.path() + "/temp");
    reader.ScanFiles(FDir.path() + "/nothing-here");
    EXPECT_TRUE(reader.Files().isEmpty());
    reader.ScanFiles(QString());
    EXPECT_TRUE(reader.Files().isEmpty());
    EXPECT_TRUE(reader.ScanFolder().isEmpty());
    // Not even the temp folder may appear, so nothing can be created before a matching file has
    // been found.
    EXPECT_FALSE(QFileInfo::exists(FDir.path() + "/temp"));
}

TEST_F(WebCache, ScanFilesOfLoadedDataChangesNothing)
{
    TFakeWebCache::Fill(*FEse.Add("db"), {Container(1, "History", "", "http://a/")});
    DatabaseFile("db", "src/WebCacheV01.dat");
    TTestWebCache reader(nullptr);
    reader.SetDatabaseOpener(FEse.Opener());
    reader.LoadFromFile(DatabaseFile("db"));
    // Must come after the load, so that there is a record and a file for the scan to leave alone.
    // The one entry in Files is then still the file loaded directly, and no private folder is
    // made.
    reader.MakeLoaded();
    reader.ScanFiles(FDir.path() + "/src");
    EXPECT_EQ(reader.RecordCount(), 1);
    EXPECT_EQ(reader.Files().size(), 1);
    EXPECT_TRUE(reader.ScanFolder().isEmpty());
}

// There is no repair tool here: with CheckDB either way the copies are read as they are.
TEST_F(WebCache, CheckDBRunsNoToolHere)
{
    TFakeWebCache::Fill(*FEse.Add("db"), {Container(1, "History", "", "http://a/")});
    DatabaseFile("db", "src/WebCacheV01.dat");
    for (const bool check : {true, false}) {
        TQVT_WebCache reader(nullptr);
        // The check is on unless switched off. Both settings must give the same single record.
        EXPECT_TRUE(reader.CheckDB());
        reader.SetCheckDB(check);
        reader.SetDatabaseOpener(FEse.Opener());
        reader.SetTemp(FDir.path() + "/temp");
        reader.ScanFiles(FDir.path() + "/src");
        reader.RefreshData();
        EXPECT_EQ(reader.RecordCount(), 1) << check;
    }
}

TEST_F(WebCache, WebCacheFolderOfAProfile)
{
    const QString profile = FDir.path() + "/Users/u";
    // The folders are created in unusual case, and the result must carry the names as they are on
    // disk, which matters where file names are case-sensitive.
    QDir().mkpath(profile + "/appdata/LOCAL/Microsoft/Windows/WebCache");
    EXPECT_EQ(WebCacheFolderOf(profile), profile + "/appdata/LOCAL/Microsoft/Windows/WebCache");
    // An empty profile gives an empty path instead of one made of the fixed folders alone.
    EXPECT_TRUE(WebCacheFolderOf(QString()).isEmpty());
}

// The real engine binding on files that are not readable databases.
TEST_F(WebCache, DamagedOrForeignFilesGiveNothing)
{
    TQVT_WebCache reader(nullptr);
    // Three kinds of bad input in turn: a file with foreign content, a path that does not exist
    // and a directory. One reader takes them all, so a failed load must also leave it usable for
    // the next.
    reader.LoadFromFile(DatabaseFile("not an ESE database at all", "WebCacheV01.dat"));
    EXPECT_EQ(reader.RecordCount(), 0);
    reader.LoadFromFile(FDir.path() + "/missing.dat");
    EXPECT_EQ(reader.RecordCount(), 0);
    reader.LoadFromFile(FDir.path());
    EXPECT_EQ(reader.RecordCount(), 0);
}

TEST_F(WebCache, ARealEseDatabaseWithoutContainersGivesNothing)
{
    // Needs a real database from the fixtures; without it the test is skipped and does not fail.
    NEVARO_FIXTURE_OR_SKIP(catalog, "ese/Catalog1.edb");
    TQVT_WebCache reader(nullptr);
    reader.LoadFromFile(catalog);
    EXPECT_EQ(reader.RecordCount(), 0);
    // Cut at several places: still nothing, and no crash.
    QFile f(catalog);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The cuts range from 100 bytes to all but the last 4096. 8192 + 17 ends 17 bytes past a
    // multiple of 4096. The casts give the list a single element type, which the loop needs to
    // deduce it.
    for (const qsizetype cut : {qsizetype(100), qsizetype(4096), qsizetype(8192 + 17), bytes.size() / 3, bytes.size() - 4096}) {
        const QString path = FDir.path() + QStringLiteral("/cut%1.edb").arg(cut);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes.left(cut));
        // Closed before loading so that buffered bytes reach the disk; otherwise the reader could
        // see a shorter file than the cut intends.
        out.close();
        reader.LoadFromFile(path);
        EXPECT_EQ(reader.RecordCount(), 0) << cut;
    }
}
} // namespace
