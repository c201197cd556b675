#include "readers/common/SQLiteReader.h"
#include "readers/common/BrowserPlaces.h"
#include "readers/common/ReadFailures.h"
#include "readers/chromium/Zentu.QVT.Component.Chrome.h"
#include "tests/HistoryFixtures.h"
#include "tests/ReaderProbe.h"
#include "tests/TestBrowser.h"
#include <QProcess>
#include <QTemporaryDir>

using namespace fixtures;

namespace {
// 2012-12-14 23:06:40 UTC in Chromium time.
constexpr qint64 kChromeTime2012 = 13000000000000000LL;

void MakeChromeHistory(const QString &APath)
{
    TestDb db(APath);
    db.Exec(kChromeSchema);
    db.Exec(QStringLiteral("INSERT INTO urls(url,title,visit_count,last_visit_time) VALUES('https://a/','A',1,%1)")
                .arg(kChromeTime2012));
}

struct Work : ReaderWork {
    Work() : ReaderWork(QStringLiteral("Default/History")) {}
};

} // namespace

// The copy goes into a folder of its own inside Temp, mode 0700, and nothing is left behind:
// neither in Temp nor beside the source.
TEST(SQLiteReader, PrivateFolderInTempThenNothingLeft)
{
    Work work;
    MakeChromeHistory(work.Source());
    const QStringList profileBefore = Listing(work.Profile());
    const QByteArray hash = FileHash(work.Source());
    Probe<TQVT_Chrome> reader(nullptr);
    Prepare(reader, work, {work.Source()});
    QFileDevice::Permissions permissions;
    reader.WhileOpen = [&](const QString &AFile) { permissions = QFileInfo(QFileInfo(AFile).path()).permissions(); };
    reader.RefreshData();
    ASSERT_EQ(reader.Opened.size(), 1);
    const QFileInfo opened(reader.Opened[0]);
    EXPECT_EQ(opened.fileName(), QStringLiteral("History"));
    EXPECT_EQ(QFileInfo(opened.path()).path(), QDir(work.Temp()).absolutePath());
    EXPECT_TRUE(QFileInfo(opened.path()).fileName().startsWith(QStringLiteral("nevaro-")));
    EXPECT_EQ(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                             QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_FALSE(reader.InPlace[0]);
    EXPECT_EQ(reader.RecordCount(), 1);
    EXPECT_TRUE(Listing(work.Temp()).isEmpty());
    EXPECT_EQ(Listing(work.Profile()), profileBefore);
    EXPECT_EQ(FileHash(work.Source()), hash);
}

// With Temp unusable the copy goes to the private folder in the user's cache, never beside the
// source; with neither, the source is read in place, still with nothing written beside it.
TEST(SQLiteReader, NoCopyBesideSourceWhenTempIsUnusable)
{
    for (const bool cacheUsable : {true, false}) {
        SCOPED_TRACE(cacheUsable);
        Work work;
        MakeChromeHistory(work.Source());
        const QStringList profileBefore = Listing(work.Profile());
        Probe<TQVT_Chrome> reader(nullptr);
        Prepare(reader, work, {work.Source()});
        reader.SetTemp(work.Dir.path() + QStringLiteral("/no such folder"));
        // A cache folder below a file cannot be made.
        WriteFile(work.Dir.path() + QStringLiteral("/file"), "x");
        const ScopedEnv cache("XDG_CACHE_HOME", QFile::encodeName(work.Dir.path() + (cacheUsable ? QStringLiteral("/cache")
                                                                                                 : QStringLiteral("/file"))));
        QStringList profileWhileOpen;
        reader.WhileOpen = [&](const QString &) { profileWhileOpen = Listing(work.Profile()); };
        reader.RefreshData();
        ASSERT_EQ(reader.Opened.size(), 1);
        EXPECT_EQ(reader.InPlace[0], !cacheUsable);
        if (cacheUsable) {
            EXPECT_EQ(QFileInfo(QFileInfo(reader.Opened[0]).path()).path(), work.Dir.path() + QStringLiteral("/cache/nevaro"));
        }
        EXPECT_EQ(reader.RecordCount(), 1);
        EXPECT_EQ(profileWhileOpen, profileBefore);
        EXPECT_EQ(Listing(work.Profile()), profileBefore);
    }
}

// A History.bak that is already there is never written over or deleted: the copy goes to a
// private folder beside the program instead.
TEST(SQLiteReader, ExistingBakBesideSourceSurvives)
{
    Work work;
    MakeChromeHistory(work.Source());
    const QString bak = work.Profile() + QStringLiteral("/History.bak");
    WriteFile(bak, "the user's own backup");
    Probe<TQVT_Chrome> reader(nullptr);
    Prepare(reader, work, {work.Source()});
    reader.SetTemp(work.Dir.path() + QStringLiteral("/no such folder"));
    // The fallback is a private folder in the user's cache, never the program's folder.
    const ScopedEnv cache("XDG_CACHE_HOME", QFile::encodeName(work.Dir.path() + QStringLiteral("/cache")));
    reader.RefreshData();
    ASSERT_EQ(reader.Opened.size(), 1);
    const QString privateFolder = QFileInfo(reader.Opened[0]).path();
    EXPECT_EQ(QFileInfo(privateFolder).path(), work.Dir.path() + QStringLiteral("/cache/nevaro"));
    EXPECT_NE(QFileInfo(privateFolder).path(), ProgramFolder());
    EXPECT_EQ(reader.RecordCount(), 1);
    EXPECT_EQ(ReadFile(bak), QByteArray("the user's own backup"));
    // The private folder is gone. (Not a listing of the program's folder before and after:
    // tests running beside this one make and remove their own folders there.)
    EXPECT_FALSE(QFileInfo::exists(privateFolder));
}

// The working copy an older version left beside this user's own database goes (its companions
// with it) before the read; beside an examined database it stays.
TEST(SQLiteReader, OldBackupBesideSourceRemovedOnlyForOwnDatabases)
{
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own);
        Work work;
        MakeChromeHistory(work.Source());
        const QString bak = work.Profile() + QStringLiteral("/History.bak");
        WriteFile(bak, ReadFile(work.Source()).left(4096));
        WriteFile(bak + QStringLiteral("-journal"), "journal");
        Probe<TQVT_Chrome> reader(nullptr);
        Prepare(reader, work, {work.Source()});
        reader.SetRemovesOldCopies(own);
        reader.RefreshData();
        EXPECT_EQ(reader.RecordCount(), 1);
        EXPECT_EQ(QFileInfo::exists(bak), !own);
        EXPECT_EQ(QFileInfo::exists(bak + QStringLiteral("-journal")), !own);
    }
}

// A database above the copy limit is there and is not read: a failure that names it, not a quiet
// "no records". (Sparse: its apparent size counts.)
TEST(SQLiteReader, SourceAboveTheCopyLimitIsAFailure)
{
    Work work;
    MakeChromeHistory(work.Source());
    {
        QFile big(work.Source());
        ASSERT_TRUE(big.open(QIODevice::ReadWrite));
        ASSERT_TRUE(big.resize(qint64(3) << 20));
    }
    const ScopedEnv limit("NEVARO_MAX_COPY_MB", "1");
    Probe<TQVT_Chrome> reader(nullptr);
    Prepare(reader, work, {work.Source()});
    TReadFailureScope scope;
    reader.RefreshData();
    EXPECT_TRUE(reader.Opened.isEmpty());
    EXPECT_EQ(reader.RecordCount(), 0);
    ASSERT_EQ(scope.Failures().size(), 1);
    EXPECT_EQ(scope.Failures()[0].Browser, bidChrome);
    EXPECT_EQ(scope.Failures()[0].File, work.Source());
    EXPECT_TRUE(scope.Failures()[0].Reason.contains(QStringLiteral("above the copy limit"))) << scope.Failures()[0].Reason.toStdString();
    EXPECT_TRUE(Listing(work.Temp()).isEmpty());
}

// A source read in place is opened read-only and immutable: no journal, no lock file, no change.
TEST(SQLiteReader, InPlaceOpenWritesNothing)
{
    Work work;
    MakeChromeHistory(work.Source());
    const QStringList before = Listing(work.Profile());
    const QByteArray hash = FileHash(work.Source());
    Probe<TQVT_Chrome> reader(nullptr);
    sqlite3 *db = reader.OpenInPlace(work.Source());
    ASSERT_NE(db, nullptr);
    EXPECT_NE(sqlite3_exec(db, "INSERT INTO urls(url,last_visit_time) VALUES('x',1)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, kChromeQuery, -1, &statement, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    EXPECT_EQ(Listing(work.Profile()), before);
    EXPECT_EQ(FileHash(work.Source()), hash);
}

// A database nobody holds, left alone a while, is read where it is: one read-only open of the
// source, nothing made in Temp or beside it, the same rows as sqlite3's (read in several parts).
TEST(SQLiteReader, QuietDatabaseIsReadInPlace)
{
    Work work;
    {
        TestDb db(work.Source());
        db.Exec(kChromeSchema);
        // Some 6 MiB: the table is read in ranges on several threads.
        db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                "INSERT INTO urls(id,url,title,visit_count,last_visit_time) "
                "SELECT i, 'https://example.org/' || i || '/' || hex(randomblob(60)), 'Seite ' || i || ' – ✓', i % 7, "
                "13000000000000000 + (i * 7919 % 20000) * 1000003 FROM n");
    }
    SetModifiedAgo(work.Source(), 60);
    const QStringList profileBefore = Listing(work.Profile());
    const QByteArray hash = FileHash(work.Source());
    Probe<TQVT_Chrome> reader(nullptr);
    Prepare(reader, work, {work.Source()});
    QStringList tempWhileOpen{QStringLiteral("not looked at")};
    reader.WhileOpen = [&](const QString &) { tempWhileOpen = Listing(work.Temp()); };
    reader.RefreshData();
    EXPECT_EQ(reader.Opened, QStringList{work.Source()});
    EXPECT_EQ(reader.InPlace, QList<bool>{true});
    EXPECT_TRUE(tempWhileOpen.isEmpty());
    EXPECT_EQ(reader.RecordCount(), 20000);
    if (HaveSqlite3Command())
        ExpectRecordsMatchRows(reader, Sqlite3Rows(work.Source(), kChromeQuery), &ChromiumTimeToDateTime);
    EXPECT_EQ(Listing(work.Profile()), profileBefore);
    EXPECT_EQ(FileHash(work.Source()), hash);
    EXPECT_TRUE(Listing(work.Temp()).isEmpty());
}

// A write while the source is read in place shows in its times: the read is made again through a
// copy, which has the write, and nothing is reported.
TEST(SQLiteReader, AWriteDuringAnInPlaceReadReadsAgainThroughACopy)
{
    Work work;
    MakeChromeHistory(work.Source());
    SetModifiedAgo(work.Source(), 60);
    Probe<TQVT_Chrome> reader(nullptr);
    Prepare(reader, work, {work.Source()});
    reader.WhileOpen = [&](const QString &AFile) {
        if (AFile == work.Source()) {
            TestDb writer(work.Source());
            writer.Exec(QStringLiteral("INSERT INTO urls(url,title,visit_count,last_visit_time) VALUES('https://b/','B',1,%1)")
                            .arg(kChromeTime2012 + 1));
        }
    };
    TReadFailureScope scope;
    reader.RefreshData();
    ASSERT_EQ(reader.Opened.size(), 2);
    EXPECT_EQ(reader.Opened[0], work.Source());
    EXPECT_EQ(reader.InPlace, (QList<bool>{true, false}));
    ASSERT_EQ(reader.RecordCount(), 2);
    EXPECT_EQ(reader.RecordAt(1).URL, QStringLiteral("https://b/"));
    EXPECT_TRUE(scope.Failures().isEmpty());
    EXPECT_TRUE(Listing(work.Temp()).isEmpty());
}

// A running Chrome holds its database in exclusive locking mode: a quiet database held so is read
// through a copy.
TEST(SQLiteReader, DatabaseABrowserHoldsIsReadThroughACopy)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    Work work;
    MakeChromeHistory(work.Source());
    SetModifiedAgo(work.Source(), 60);
    QProcess holder;
    ASSERT_TRUE(StartHolder(holder,
                            QStringLiteral("import sqlite3, sys\n"
                                           "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                           "c.execute('PRAGMA locking_mode=EXCLUSIVE')\n"
                                           "c.execute('SELECT count(*) FROM urls').fetchall()\n"
                                           "print('locked', flush=True)\n"
                                           "sys.stdin.read()\n"),
                            work.Source()));
    Probe<TQVT_Chrome> reader(nullptr);
    Prepare(reader, work, {work.Source()});
    reader.RefreshData();
    EXPECT_EQ(reader.InPlace, QList<bool>{false});
    EXPECT_EQ(reader.RecordCount(), 1);
    holder.closeWriteChannel();
    EXPECT_TRUE(holder.waitForFinished(30000));
}

// A quiet file that is not a database fails once, as it does through a copy.
TEST(SQLiteReader, QuietFileThatIsNoDatabaseFailsOnce)
{
    QStringList reasons;
    for (const int age : {0, 60}) {
        SCOPED_TRACE(age);
        Work work;
        WriteFile(work.Source(), QByteArray("this is not a database\n").repeated(400));
        SetModifiedAgo(work.Source(), age);
        TQVT_Chrome reader(nullptr);
        Prepare(reader, work, {work.Source()});
        TReadFailureScope scope;
        reader.RefreshData();
        EXPECT_EQ(reader.RecordCount(), 0);
        ASSERT_EQ(scope.Failures().size(), 1);
        reasons << scope.Failures()[0].Reason;
        EXPECT_TRUE(Listing(work.Temp()).isEmpty());
    }
    EXPECT_EQ(reasons[0], reasons[1]);
}

// A text holding NUL is kept whole, by its byte length, both when the table is read in ranges (by
// page) and when the query is read as it is (by visit).
TEST(SQLiteReader, TextWithNulIsKeptWhole)
{
    for (const bool everyVisit : {false, true}) {
        SCOPED_TRACE(everyVisit);
        Work work;
        {
            TestDb db(work.Source());
            db.Exec(kChromeSchema);
            db.Exec(QStringLiteral("INSERT INTO urls(id,url,title,visit_count,last_visit_time) "
                                   "VALUES(1,'https://a/' || char(0) || 'tail','T' || char(0) || 'x',1,%1);"
                                   "INSERT INTO visits(url,visit_time) VALUES(1,%1)")
                        .arg(kChromeTime2012));
        }
        Probe<TQVT_Chrome> reader(nullptr);
        Prepare(reader, work, {work.Source()});
        reader.SetEveryVisit(everyVisit);
        reader.RefreshData();
        ASSERT_EQ(reader.RecordCount(), 1);
        EXPECT_EQ(reader.RecordAt(0).URL, QString::fromUtf16(u"https://a/\0tail", 15));
        EXPECT_EQ(reader.RecordAt(0).Title, QString::fromUtf16(u"T\0x", 3));
        // A history file keeps it whole too.
        const QString file = work.Dir.path() + QStringLiteral("/kept.qvd");
        bool header = true;
        reader.SaveToStorage(file, header, 1, QString(), ZCodeStream);
        TestBrowser loaded(bidChrome);
        bool readHeader = false;
        ASSERT_TRUE(loaded.LoadFromStorage(file, readHeader, ZDecodeStream));
        ASSERT_EQ(loaded.RecordCount(), 1);
        EXPECT_EQ(loaded.RecordAt(0).URL, reader.RecordAt(0).URL);
    }
}
