#include "readers/mozilla/MozillaReader.h"
#include "readers/mozilla/Zentu.QVT.Component.Firefox.h"
#include "readers/mozilla/Zentu.QVT.Component.PaleMoon.h"
#include "readers/mozilla/Zentu.QVT.Component.SeaMonkey.h"
#include "tests/HistoryFixtures.h"
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace fixtures;

namespace {
// 1,600,000,000,000,000 us after 1970 is 2020-09-13 12:26:40 UTC.
constexpr qint64 kPrTime2020 = 1600000000000000LL;

// A places.sqlite with today's schema: APages pages, page p visited p % 4 times (page 0 never),
// one second apart per visit.
void AddPlaces(TestDb &ADb, int AFirstPage, int APages, qint64 ABase)
{
    ADb.Exec("BEGIN");
    for (int p = AFirstPage; p < AFirstPage + APages; ++p) {
        const int visits = p % 4;
        ADb.Exec(QStringLiteral("INSERT INTO moz_places(id,url,title,visit_count,guid) VALUES(%1,%2,%3,%4,'g%1')")
                     .arg(p)
                     .arg(Sql(QStringLiteral("https://example.net/%1/ä'\"").arg(p)),
                          p % 7 == 3 ? QStringLiteral("NULL") : Sql(QStringLiteral("Page %1 – ✓").arg(p)))
                     .arg(visits));
        for (int v = 0; v < visits; ++v)
            ADb.Exec(QStringLiteral("INSERT INTO moz_historyvisits(place_id,visit_date,visit_type) VALUES(%1,%2,1)")
                         .arg(p)
                         .arg(ABase + qint64(p) * 10000000 + qint64(v) * 1000000));
    }
    ADb.Exec("COMMIT");
}

struct Work : ReaderWork {
    Work() : ReaderWork(QStringLiteral("places.sqlite")) {}
};

struct FamilyCase {
    const char *Name;
    std::function<TQVT_MozillaReader *()> Make;
    TBrowserID ID;
};

const FamilyCase kFamily[] = {
    {"Firefox", [] { return new TQVT_Firefox(nullptr); }, bidFirefox},
    {"SeaMonkey", [] { return new TQVT_SeaMonkey(nullptr); }, bidSeaMonkey},
    {"PaleMoon", [] { return new TQVT_PaleMoon(nullptr); }, bidPaleMoon},
};


template <class TBase>
class Throwing : public TBase {
public:
    using TBase::TBase;
    sqlite3 *OpenDatabase(const QString &, bool) override { throw std::runtime_error("open failed"); }
};
} // namespace

TEST(MozillaReader, IdentityByClass)
{
    for (const FamilyCase &c : kFamily) {
        std::unique_ptr<TQVT_MozillaReader> reader(c.Make());
        EXPECT_EQ(reader->BrowserID(), c.ID);
        EXPECT_EQ(reader->StorageFolder(), QString::fromUtf8(c.Name));
        EXPECT_EQ(reader->SQLITEDLL(), QString());
    }
}

TEST(MozillaReader, FixtureAgreesWithSqlite3)
{
    NEVARO_FIXTURE_OR_SKIP(places, "firefox/places.sqlite");
    if (!HaveSqlite3Command())
        GTEST_SKIP() << "the sqlite3 command is not installed";
    Work work;
    const QByteArray hash = FileHash(places);
    TQVT_Firefox reader(nullptr);
    Prepare(reader, work, {places});
    reader.RefreshData();
    const auto rows = Sqlite3Rows(places, kFirefoxQuery, true);
    ASSERT_FALSE(rows.isEmpty());
    ExpectRecordsMatchRows(reader, rows, &MicrosecondsToDateTime);
    EXPECT_EQ(FileHash(places), hash);
}

TEST(MozillaReader, OneRecordPerVisitAgreesWithSqlite3)
{
    if (!HaveSqlite3Command())
        GTEST_SKIP() << "the sqlite3 command is not installed";
    Work work;
    {
        TestDb db(work.Source());
        db.Exec(kFirefoxSchema);
        AddPlaces(db, 0, 400, kPrTime2020);
    }
    for (const FamilyCase &c : kFamily) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TQVT_MozillaReader> reader(c.Make());
        Prepare(*reader, work, {work.Source()});
        reader->RefreshData();
        // 400 pages, visited 0, 1, 2, 3 times in turn: 100 * 6 visits.
        EXPECT_EQ(reader->RecordCount(), 600);
        ExpectRecordsMatchRows(*reader, Sqlite3Rows(work.Source(), kFirefoxQuery), &MicrosecondsToDateTime);
        EXPECT_TRUE(Listing(work.Temp()).isEmpty());
    }
}

TEST(MozillaReader, PageVisitedThreeTimes)
{
    Work work;
    {
        TestDb db(work.Source());
        db.Exec(kFirefoxSchema);
        db.Exec("INSERT INTO moz_places(id,url,title,visit_count) VALUES(5,'https://a/','A',3);"
                "INSERT INTO moz_places(id,url,title,visit_count) VALUES(6,'https://unvisited/','U',0);"
                "INSERT INTO moz_historyvisits(id,place_id,visit_date) VALUES(11,5,1600000000000000);"
                "INSERT INTO moz_historyvisits(id,place_id,visit_date) VALUES(12,5,1600000001000000);"
                "INSERT INTO moz_historyvisits(id,place_id,visit_date) VALUES(13,5,0);");
    }
    TQVT_SeaMonkey reader(nullptr);
    Prepare(reader, work, {work.Source()});
    reader.RefreshData();
    ASSERT_EQ(reader.RecordCount(), 3);
    const QString ids[] = {QStringLiteral("13"), QStringLiteral("11"), QStringLiteral("12")};
    // A visit_date of 0 is no time.
    const TDateTime times[] = {0.0, Dt(2020, 9, 13, 12, 26, 40), Dt(2020, 9, 13, 12, 26, 41)};
    for (int i = 0; i < 3; ++i) {
        const TURLRecord &r = reader.RecordAt(i);
        EXPECT_EQ(r._ID, ids[i]);
        EXPECT_EQ(r.LastVisited, times[i]);
        EXPECT_EQ(r.URL, QStringLiteral("https://a/"));
        EXPECT_EQ(r.Title, QStringLiteral("A"));
        EXPECT_EQ(r.VisitCount, 3u);
        EXPECT_EQ(r.Browser, bidSeaMonkey);
    }
}

// The newest visits of a database in WAL mode are only in its -wal file while the browser has it
// open; the copy takes the -wal along, so they are read. The source files stay as they were.
TEST(MozillaReader, VisitsStillInTheWalFileAreRead)
{
    Work work;
    TestDb writer(work.Source());
    writer.Exec(kFirefoxSchema);
    writer.Exec("PRAGMA journal_mode=WAL");
    writer.Exec("PRAGMA wal_autocheckpoint=0");
    AddPlaces(writer, 0, 100, kPrTime2020);
    writer.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    AddPlaces(writer, 100, 40, kPrTime2020 + 86400000000LL);  // 60 more visits, a day later
    ASSERT_GT(QFileInfo(work.Source() + QStringLiteral("-wal")).size(), 0);

    // The main file alone lacks them.
    const QString mainOnly = work.Dir.path() + QStringLiteral("/main-only.sqlite");
    ASSERT_TRUE(QFile::copy(work.Source(), mainOnly));
    {
        TQVT_Firefox reader(nullptr);
        Prepare(reader, work, {mainOnly});
        reader.RefreshData();
        EXPECT_EQ(reader.RecordCount(), 150);
    }

    const QStringList before = Listing(work.Profile());
    const QByteArray mainHash = FileHash(work.Source());
    const QByteArray walHash = FileHash(work.Source() + QStringLiteral("-wal"));
    TQVT_Firefox reader(nullptr);
    Prepare(reader, work, {work.Source()});
    reader.RefreshData();
    EXPECT_EQ(reader.RecordCount(), 210);
    ASSERT_GT(reader.RecordCount(), 0);
    EXPECT_EQ(reader.RecordAt(reader.RecordCount() - 1).URL, QStringLiteral("https://example.net/139/ä'\""));
    if (HaveSqlite3Command())
        ExpectRecordsMatchRows(reader, Sqlite3Rows(work.Source(), kFirefoxQuery), &MicrosecondsToDateTime);
    EXPECT_EQ(Listing(work.Profile()), before);
    EXPECT_EQ(FileHash(work.Source()), mainHash);
    EXPECT_EQ(FileHash(work.Source() + QStringLiteral("-wal")), walHash);
    EXPECT_TRUE(Listing(work.Temp()).isEmpty());
}

TEST(MozillaReader, BadFilesAreSkippedQuietly)
{
    Work work;
    const QString dir = work.Dir.path() + QStringLiteral("/bad");
    {
        TestDb db(dir + QStringLiteral("/big/places.sqlite"));
        db.Exec(kFirefoxSchema);
        AddPlaces(db, 0, 2000, kPrTime2020);
    }
    const QByteArray big = ReadFile(dir + QStringLiteral("/big/places.sqlite"));
    WriteFile(dir + QStringLiteral("/text/places.sqlite"), "[Profile0]\nPath=x\n");
    WriteFile(dir + QStringLiteral("/empty/places.sqlite"), QByteArray());
    WriteFile(dir + QStringLiteral("/truncated/places.sqlite"), big.left(big.size() / 3));
    {
        TestDb db(dir + QStringLiteral("/placesonly/places.sqlite"));
        db.Exec("CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url TEXT, title TEXT, visit_count INTEGER)");
    }
    {
        TestDb db(dir + QStringLiteral("/nodate/places.sqlite"));
        db.Exec("CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url TEXT, title TEXT, visit_count INTEGER);"
                "CREATE TABLE moz_historyvisits(id INTEGER PRIMARY KEY, place_id INTEGER)");
    }
    {
        TestDb good(work.Source());
        good.Exec(kFirefoxSchema);
        AddPlaces(good, 1, 1, kPrTime2020);
    }
    const char *bad[] = {"text", "empty", "truncated", "placesonly", "nodate", "missing"};
    for (const char *name : bad) {
        SCOPED_TRACE(name);
        const QString file = dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral("/places.sqlite");
        TQVT_PaleMoon alone(nullptr);
        Prepare(alone, work, {file});
        EXPECT_NO_THROW(alone.RefreshData());
        if (QLatin1String(name) != QLatin1String("truncated")) {
            EXPECT_EQ(alone.RecordCount(), 0);
        }
        TQVT_PaleMoon then(nullptr);
        Prepare(then, work, {file, work.Source()});
        EXPECT_NO_THROW(then.RefreshData());
        EXPECT_TRUE(then.DataAvailable());
        EXPECT_TRUE(Listing(work.Temp()).isEmpty());
    }
}

// The Mozilla readers let a failure of opening or preparing through; the copy is gone all the same.
TEST(MozillaReader, OpenFailurePropagates)
{
    Work work;
    {
        TestDb db(work.Source());
        db.Exec(kFirefoxSchema);
    }
    Throwing<TQVT_Firefox> firefox(nullptr);
    Prepare(firefox, work, {work.Source()});
    EXPECT_THROW(firefox.RefreshData(), std::runtime_error);
    Throwing<TQVT_SeaMonkey> seamonkey(nullptr);
    Prepare(seamonkey, work, {work.Source()});
    EXPECT_THROW(seamonkey.RefreshData(), std::runtime_error);
    EXPECT_TRUE(Listing(work.Temp()).isEmpty());
}

// A running Firefox: another process holds the WAL database with BEGIN EXCLUSIVE and visits not yet
// committed. The copy is read at once; the committed visits, those still in the -wal file included,
// are there, the uncommitted ones are not.
TEST(MozillaReader, DatabaseLockedByAnotherProcess)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    Work work;
    {
        TestDb db(work.Source());
        db.Exec(kFirefoxSchema);
        db.Exec("PRAGMA journal_mode=WAL");
        AddPlaces(db, 0, 40, kPrTime2020);
    }
    QProcess holder;
    ASSERT_TRUE(StartHolder(holder,
                            QStringLiteral("import sqlite3, sys\n"
                                           "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                           "c.execute('PRAGMA wal_autocheckpoint=0')\n"
                                           "c.execute(\"INSERT INTO moz_historyvisits(place_id,visit_date) VALUES(1,1700000000000000)\")\n"
                                           "c.execute('BEGIN EXCLUSIVE')\n"
                                           "for i in range(2000):\n"
                                           "    c.execute(\"INSERT INTO moz_historyvisits(place_id,visit_date) VALUES(2,1800000000000000)\")\n"
                                           "print('locked', flush=True)\n"
                                           "sys.stdin.read()\n"),
                            work.Source()));
    for (const FamilyCase &c : kFamily) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TQVT_MozillaReader> reader(c.Make());
        Prepare(*reader, work, {work.Source()});
        EXPECT_NO_THROW(reader->RefreshData());
        // 40 pages give 10 * 6 visits, and one more committed by the running process.
        ASSERT_EQ(reader->RecordCount(), 61);
        EXPECT_EQ(reader->RecordAt(60).LastVisited, MicrosecondsToDateTime(false, 1700000000000000));
        EXPECT_TRUE(Listing(work.Temp()).isEmpty());
    }
    holder.closeWriteChannel();
    EXPECT_TRUE(holder.waitForFinished(30000));
}
