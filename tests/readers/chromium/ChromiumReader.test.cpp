#include "readers/chromium/ChromiumReader.h"
#include "platform/Errors.h"
#include "readers/chromium/Zentu.QVT.Component.Brave.h"
#include "readers/chromium/Zentu.QVT.Component.Chrome.h"
#include "readers/chromium/Zentu.QVT.Component.EdgeChromium.h"
#include "readers/chromium/Zentu.QVT.Component.Opera.h"
#include "readers/chromium/Zentu.QVT.Component.Vivaldi.h"
#include "readers/chromium/Zentu.QVT.Component.Yandex.h"
#include "readers/common/Zentu_SqLite3Api.h"
#include "tests/HistoryFixtures.h"
#include "tests/ReaderProbe.h"
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace fixtures;

namespace {
// 13,000,000,000,000,000 us after 1601-01-01 is 13,000,000,000 s = 150,462 days + 83,200 s:
// 2012-12-14 23:06:40 UTC.
constexpr qint64 kChromeTime2012 = 13000000000000000LL;

// One row for MakeChromeHistory. The texts are UTF-8, and Time is the raw column value in
// microseconds since 1601, not a converted date.
struct UrlRow {
    const char *Url;
    const char *Title;  // nullptr for NULL
    int Visits;
    qint64 Time;
};

void MakeChromeHistory(const QString &APath, const std::vector<UrlRow> &ARows)
{
    TestDb db(APath);
    db.Exec(kChromeSchema);
    db.Exec("BEGIN");
    // Both texts go in through one arg call, so a marker inside the URL cannot catch the title.
    // The two later arg calls scan the whole string again, so the texts must not contain %1 to %4,
    // or a number would land inside them.
    for (const UrlRow &row : ARows)
        db.Exec(QStringLiteral("INSERT INTO urls(url,title,visit_count,last_visit_time) VALUES(%1,%2,%3,%4)")
                    .arg(Sql(QString::fromUtf8(row.Url)),
                         row.Title ? Sql(QString::fromUtf8(row.Title)) : QStringLiteral("NULL"))
                    .arg(row.Visits)
                    .arg(row.Time));
    db.Exec("COMMIT");
}

// N rows with varied texts: quotes, tabs, non-ASCII, an occasional NULL title.
void MakeVariedHistory(const QString &APath, int ACount)
{
    TestDb db(APath);
    db.Exec(kChromeSchema);
    // One transaction around the inserts; without it SQLite would commit each row on its own,
    // which is slow for the thousands of rows some tests ask for.
    db.Exec("BEGIN");
    for (int i = 0; i < ACount; ++i) {
        // Row 3 gives page/3?q="a'b"&x=21. The single quote has to survive Sql() on the way in and
        // the comparison with sqlite3 output on the way back.
        const QString url = QStringLiteral("https://example.org/page/%1?q=\"a'b\"&x=%2").arg(i).arg(i * 7);
        // NULL must stay outside Sql(), which would turn it into a text. With 300 rows, the
        // numbers 0, 13, ... 299 give 24 NULL titles.
        const QString title = i % 13 == 0 ? QStringLiteral("NULL")
                                          : Sql(QStringLiteral("Seite %1 – Größe\tTab ✓").arg(i));
        // Times step by 3600.123457 s, so they are distinct and their fractions of a second vary,
        // which exercises the conversion below whole seconds. Visit counts cycle through 0 to 4.
        db.Exec(QStringLiteral("INSERT INTO urls(url,title,visit_count,last_visit_time) VALUES(%1,%2,%3,%4)")
                    .arg(Sql(url), title)
                    .arg(i % 5)
                    .arg(kChromeTime2012 + qint64(i) * 3600123457LL));
    }
    db.Exec("COMMIT");
}

// Puts the source where a Chromium profile keeps it, as History inside a Default folder. Each test
// makes its own Work, so sources and working copies are not shared between tests.
struct Work : ReaderWork {
    Work() : ReaderWork(QStringLiteral("Default/History")) {}
};

struct FamilyCase {
    const char *Name;
    std::function<TQVT_ChromiumReader *()> Make;
    bool Propagates;      // failures of opening and preparing reach the caller
};

const std::vector<FamilyCase> &Family()
{
    static const std::vector<FamilyCase> cases{
        {"Chrome", [] { return new Probe<TQVT_Chrome>(nullptr); }, false},
        {"EdgeChromium", [] { return new Probe<TQVT_EdgeChromium>(nullptr); }, false},
        {"Brave", [] { return new Probe<TQVT_Brave>(nullptr); }, false},
        {"Opera", [] { return new Probe<TQVT_Opera>(nullptr); }, true},
        {"Vivaldi", [] { return new Probe<TQVT_Vivaldi>(nullptr); }, true},
        {"Yandex", [] { return new Probe<TQVT_Yandex>(nullptr); }, true},
    };
    return cases;
}
} // namespace

TEST(ChromiumReader, FixtureAgreesWithSqlite3)
{
    NEVARO_FIXTURE_OR_SKIP(history, "chrome/History");
    if (!HaveSqlite3Command())
        GTEST_SKIP() << "the sqlite3 command is not installed";
    Work work;
    // Hashed before reading and compared at the end: the reader works on a copy and must leave the
    // user's history byte for byte as it was.
    const QByteArray before = FileHash(history);
    TQVT_Chrome reader(nullptr);
    Prepare(reader, work, {history});
    reader.RefreshData();
    EXPECT_EQ(reader.RecordCount(), 55);
    EXPECT_TRUE(reader.DataAvailable());
    ExpectRecordsMatchRows(reader, Sqlite3Rows(history, kChromeQuery, true), &ChromiumTimeToDateTime);
    EXPECT_EQ(FileHash(history), before);
    // The working copy must be gone once RefreshData returns; a file left here would be a copy of
    // somebody's history in the temporary folder.
    EXPECT_TRUE(Listing(work.Temp()).isEmpty());
}

TEST(ChromiumReader, TodaysSchemaAgreesWithSqlite3)
{
    if (!HaveSqlite3Command())
        GTEST_SKIP() << "the sqlite3 command is not installed";
    Work work;
    // 300 rows cover the NULL titles, quotes, tabs and non-ASCII texts several times over. The
    // readers share this one source, which works because reading does not change it.
    MakeVariedHistory(work.Source(), 300);
    for (const FamilyCase &c : Family()) {
        std::unique_ptr<TQVT_ChromiumReader> reader(c.Make());
        Prepare(*reader, work, {work.Source()});
        reader->RefreshData();
        // Every real Chromium time reads the same through both conversions.
        ExpectRecordsMatchRows(*reader, Sqlite3Rows(work.Source(), kChromeQuery), &ChromiumTimeToDateTime);
    }
}

TEST(ChromiumReader, NullsAndZeroTimeByFamily)
{
    Work work;
    {
        TestDb db(work.Source());
        // An older, looser table: every column may be NULL.
        db.Exec("CREATE TABLE urls(id INTEGER PRIMARY KEY, url TEXT, title TEXT, visit_count INTEGER,"
                " last_visit_time INTEGER);"
                "INSERT INTO urls VALUES(7, NULL, NULL, NULL, NULL);"
                "INSERT INTO urls VALUES(8, 'https://a.example/', NULL, 2, 0);"
                "INSERT INTO urls VALUES(9, 'https://b.example/', 'B', 3, 13000000000000000);");
    }
    for (const FamilyCase &c : Family()) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TQVT_ChromiumReader> reader(c.Make());
        Prepare(*reader, work, {work.Source()});
        reader->RefreshData();
        ASSERT_EQ(reader->RecordCount(), 3);
        QMap<QString, TURLRecord> byID;
        for (int i = 0; i < 3; ++i)
            byID.insert(reader->RecordAt(i)._ID, reader->RecordAt(i));
        EXPECT_EQ(byID["7"].URL, QString());
        EXPECT_EQ(byID["7"].Title, QString());
        EXPECT_EQ(byID["7"].VisitCount, 0u);
        // A time of 0 (or none) is no time, in every family, not the epoch of its count.
        EXPECT_EQ(byID["7"].LastVisited, 0.0);
        EXPECT_EQ(byID["8"].Title, QString());
        EXPECT_EQ(byID["8"].LastVisited, 0.0);
        EXPECT_EQ(byID["9"].LastVisited, Dt(2012, 12, 14, 23, 6, 40));
        EXPECT_EQ(byID["9"].Title, QStringLiteral("B"));
        EXPECT_EQ(byID["9"].VisitCount, 3u);
        EXPECT_EQ(byID["9"].FirstVisited, 0.0);
    }
}

TEST(ChromiumReader, LocalTimeIsOneHourLaterInUtcPlusOne)
{
    // POSIX zone strings count hours west of Greenwich, so XXX-1 is one hour east, UTC+1, with no
    // daylight saving. 23:06:40 on 14 December therefore becomes 00:06:40 on the 15th, which
    // checks the change of day too.
    ScopedTimeZone zone("XXX-1");
    Work work;
    MakeChromeHistory(work.Source(), {{"https://a.example/", "A", 1, kChromeTime2012}});
    for (const FamilyCase &c : Family()) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TQVT_ChromiumReader> reader(c.Make());
        Prepare(*reader, work, {work.Source()});
        reader->SetConvertTimeToLocal(true);
        reader->RefreshData();
        ASSERT_EQ(reader->RecordCount(), 1);
        EXPECT_EQ(reader->RecordAt(0).LastVisited, Dt(2012, 12, 15, 0, 6, 40));
    }
}

TEST(ChromiumReader, NewestFirstQueryEndsOldestFirstAndTwiceDoubles)
{
    Work work;
    // Inserted as b, a, c with times +2 s, +1 s and +3 s, so neither the insertion order nor its
    // reverse passes for the sorted order a, b, c.
    MakeChromeHistory(work.Source(), {{"https://b/", "B", 1, kChromeTime2012 + 2000000},
                                      {"https://a/", "A", 1, kChromeTime2012 + 1000000},
                                      {"https://c/", "C", 1, kChromeTime2012 + 3000000}});
    TQVT_Chrome reader(nullptr);
    Prepare(reader, work, {work.Source()});
    reader.RefreshData();
    ASSERT_EQ(reader.RecordCount(), 3);
    EXPECT_EQ(reader.RecordAt(0).URL, QStringLiteral("https://a/"));
    EXPECT_EQ(reader.RecordAt(2).URL, QStringLiteral("https://c/"));
    // RefreshData does not clear earlier records: a second call reads the same three rows again
    // and 3 becomes 6. Callers who want a fresh list must start from an empty reader.
    reader.RefreshData();
    EXPECT_EQ(reader.RecordCount(), 6);
}

TEST(ChromiumReader, EmptyFilesGiveNoDataAvailable)
{
    TQVT_Chrome reader(nullptr);
    // No files were set, so this is the empty list, not an empty file; it must neither throw nor
    // claim data.
    reader.RefreshData();
    EXPECT_EQ(reader.RecordCount(), 0);
    EXPECT_FALSE(reader.DataAvailable());
}

// Each damaged or foreign file gives no records, quietly, and the next file is read.
TEST(ChromiumReader, BadFilesAreSkippedQuietly)
{
    Work work;
    const QString dir = work.Dir.path() + QStringLiteral("/bad");
    MakeVariedHistory(dir + QStringLiteral("/big/History"), 2000);
    const QByteArray big = ReadFile(dir + QStringLiteral("/big/History"));
    // Makes sure the big file spans several pages, so the half kept for the truncated case holds
    // at least 8192 bytes and the cut loses real content.
    ASSERT_GT(big.size(), 16384);
    WriteFile(dir + QStringLiteral("/text/History"), "this is not a database\n");
    WriteFile(dir + QStringLiteral("/empty/History"), QByteArray());
    WriteFile(dir + QStringLiteral("/truncated/History"), big.left(big.size() / 2));
    // 100 bytes is exactly the SQLite file header, so this file has a valid start and no schema
    // behind it.
    WriteFile(dir + QStringLiteral("/header/History"), big.left(100));
    // The length 16 is given because the header string ends in a NUL that belongs to it; without
    // the length, QByteArray would stop before that byte. The file then passes the signature check
    // and fails later.
    WriteFile(dir + QStringLiteral("/garbage/History"), QByteArray("SQLite format 3\0", 16) + QByteArray(5000, '\xA5'));
    {
        TestDb db(dir + QStringLiteral("/notable/History"));
        db.Exec("CREATE TABLE visits(id INTEGER, url INTEGER)");
    }
    {
        TestDb db(dir + QStringLiteral("/columns/History"));
        db.Exec("CREATE TABLE urls(id INTEGER, url TEXT)");
    }
    // A directory bearing the name of the database file. The name "missing" in the list below is
    // not created at all.
    QDir().mkpath(dir + QStringLiteral("/folder/History"));
    MakeChromeHistory(work.Source(), {{"https://good/", "Good", 1, kChromeTime2012}});

    const char *bad[] = {"text", "empty", "truncated", "header", "garbage", "notable", "columns", "folder", "missing"};
    for (const FamilyCase &c : Family()) {
        SCOPED_TRACE(c.Name);
        for (const char *name : bad) {
            SCOPED_TRACE(name);
            const QString file = dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral("/History");
            std::unique_ptr<TQVT_ChromiumReader> alone(c.Make());
            Prepare(*alone, work, {file});
            // Quiet for the families with Propagates set as well: what those let through is an
            // exception thrown while opening or preparing, as OpenFailureRuleByFamily shows, not a
            // file that SQLite turns down.
            EXPECT_NO_THROW(alone->RefreshData());
            // Half a database may still give some rows before the first lost page is met, so the
            // test asks for fewer than 2000 rather than for none.
            if (QLatin1String(name) == QLatin1String("truncated"))
                EXPECT_LT(alone->RecordCount(), 2000);
            else
                EXPECT_EQ(alone->RecordCount(), 0);

            // A second reader gets the bad file first and the good one after it, to show that the
            // failure does not end the loop over the files.
            std::unique_ptr<TQVT_ChromiumReader> then(c.Make());
            Prepare(*then, work, {file, work.Source()});
            EXPECT_NO_THROW(then->RefreshData());
            EXPECT_TRUE(then->DataAvailable());
            // Searched for by URL, since the truncated file may have added rows of its own and the
            // good record then has no fixed position or count.
            bool good = false;
            for (int i = 0; i < then->RecordCount(); ++i)
                good = good || then->RecordAt(i).URL == QStringLiteral("https://good/");
            EXPECT_TRUE(good);
            EXPECT_TRUE(Listing(work.Temp()).isEmpty());
        }
    }
    EXPECT_EQ(ReadFile(dir + QStringLiteral("/text/History")), QByteArray("this is not a database\n"));
}

// Another process holds the database with BEGIN EXCLUSIVE and an insert not yet committed: the
// copy is read at once and gives the committed rows.
TEST(ChromiumReader, DatabaseLockedByAnotherProcess)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    Work work;
    MakeVariedHistory(work.Source(), 50);
    QProcess holder;
    ASSERT_TRUE(StartHolder(holder,
                            QStringLiteral("import sqlite3, sys\n"
                                           "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                           "c.execute('BEGIN EXCLUSIVE')\n"
                                           "c.execute(\"INSERT INTO urls(url,title,visit_count,last_visit_time) "
                                           "VALUES('https://uncommitted/','U',1,13000000000000000)\")\n"
                                           "print('locked', flush=True)\n"
                                           "sys.stdin.read()\n"),
                            work.Source()));
    {
        // The lock is real: a reader of the source itself is refused.
        TestDb probe(work.Source());
        EXPECT_EQ(sqlite3_exec(probe.Handle(), "SELECT count(*) FROM urls", nullptr, nullptr, nullptr), SQLITE_BUSY);
    }
    for (const FamilyCase &c : Family()) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TQVT_ChromiumReader> reader(c.Make());
        Prepare(*reader, work, {work.Source()});
        EXPECT_NO_THROW(reader->RefreshData());
        EXPECT_EQ(reader->RecordCount(), 50);
        for (int i = 0; i < reader->RecordCount(); ++i)
            EXPECT_NE(reader->RecordAt(i).URL, QStringLiteral("https://uncommitted/"));
        EXPECT_TRUE(Listing(work.Temp()).isEmpty());
    }
    holder.closeWriteChannel();
    EXPECT_TRUE(holder.waitForFinished(30000));
}

// Chrome, Edge and Brave go on after a failure to open or prepare; Opera, Vivaldi and Yandex let it
// through. Either way the working copy is gone.
TEST(ChromiumReader, OpenFailureRuleByFamily)
{
    Work work;
    MakeChromeHistory(work.Source(), {{"https://a/", "A", 1, kChromeTime2012}});
    for (const FamilyCase &c : Family()) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TQVT_ChromiumReader> reader(c.Make());
        // The same file twice makes the rule countable: a reader that stops at the failure opens 1
        // file, one that goes on opens 2.
        Prepare(*reader, work, {work.Source(), work.Source()});
        // Make returns a reader pointer, while the switches sit in ProbeState, another base of the
        // Probe object, so a dynamic_cast is needed to cross over. It gives null if a family entry
        // is not wrapped in Probe.
        auto *probe = dynamic_cast<ProbeState *>(reader.get());
        ASSERT_NE(probe, nullptr);
        probe->Throw = true;
        if (c.Propagates) {
            EXPECT_THROW(reader->RefreshData(), std::runtime_error);
            EXPECT_EQ(probe->Opened.size(), 1);
        } else {
            EXPECT_NO_THROW(reader->RefreshData());
            EXPECT_EQ(probe->Opened.size(), 2);
        }
        EXPECT_EQ(reader->RecordCount(), 0);
        EXPECT_TRUE(Listing(work.Temp()).isEmpty());
    }
}

// Without the library no database is copied or opened; the text history is still read.
TEST(ChromiumReader, WithoutTheLibraryOnlyTextHistoryIsRead)
{
    Work work;
    MakeChromeHistory(work.Source(), {{"https://a/", "A", 1, kChromeTime2012}});
    const QString dat = work.Dir.path() + QStringLiteral("/global_history.dat");
    WriteFile(dat, "Title\nhttps://dat/\n1000000000\n-1\n");
    SetSQLiteLibraryWithdrawn(true);
    // The withdrawal is global state. A destructor puts it back even when an ASSERT returns early
    // or an exception leaves the test, so later tests do not run without SQLite.
    struct Restore {
        ~Restore() { SetSQLiteLibraryWithdrawn(false); }
    } restore;
    LoadSQLiteLibrary(QString());
    EXPECT_FALSE(SQLiteLoaded());
    Probe<TQVT_Opera> reader(nullptr);
    // The database comes first in the list, so the record from the text file also shows that
    // skipping a database does not stop the reader.
    Prepare(reader, work, {work.Source(), dat});
    reader.RefreshData();
    EXPECT_TRUE(reader.Opened.isEmpty());
    ASSERT_EQ(reader.RecordCount(), 1);
    EXPECT_EQ(reader.RecordAt(0).URL, QStringLiteral("https://dat/"));
    EXPECT_TRUE(reader.DataAvailable());
}

// ---- old Opera's text history -------------------------------------------------------------------

TEST(ChromiumReaderTextHistory, FixtureGroupsOfFour)
{
    NEVARO_FIXTURE_OR_SKIP(dat, "opera/global_history.dat");
    const QList<QByteArray> lines = ReadFile(dat).split('\n');
    TQVT_Opera reader(nullptr);
    reader.SetConvertTimeToLocal(false);
    reader.SetFiles({dat});
    reader.RefreshData();
    // 148 lines and a final line break: 37 groups.
    ASSERT_EQ(reader.RecordCount(), 37);
    // The id is the number of the group in the file, while records are sorted by time, so the id
    // is what leads back to the right lines.
    QMap<QString, TURLRecord> byID;
    for (int i = 0; i < reader.RecordCount(); ++i)
        byID.insert(reader.RecordAt(i)._ID, reader.RecordAt(i));
    for (int g = 0; g < 37; ++g) {
        const TURLRecord &r = byID[QString::number(g)];
        EXPECT_EQ(r.Title, QString::fromUtf8(lines[4 * g]));
        EXPECT_EQ(r.URL, QString::fromUtf8(lines[4 * g + 1]));
        EXPECT_EQ(r.LastVisited, UnixTimeToDateTime(lines[4 * g + 2].toInt()));
        // The text format supplies no visit count; the fourth line of a group must not be taken
        // for one.
        EXPECT_EQ(r.VisitCount, 0u);
        EXPECT_EQ(r.Browser, bidOpera);
    }
    // 1384209918 s is 16,020 days and 81,918 s after 1970-01-01: 2013-11-11 22:45:18 UTC.
    EXPECT_EQ(byID["0"].LastVisited, Dt(2013, 11, 11, 22, 45, 18));
}

// One file length and its outcome. Records counts what is kept even when the read fails, because
// complete groups before the broken one stay.
struct LineCountCase {
    int Lines;
    int Records;
    bool Fails;
};

TEST(ChromiumReaderTextHistory, GroupsByLineCount)
{
    // A group needs title, URL and time; the fourth line may be absent. So 7 lines give two
    // records, while 5 lines give one record and then fail, as the second group has a title but no
    // URL.
    const LineCountCase cases[] = {
        {0, 0, false}, {1, 0, true}, {2, 0, true}, {3, 1, false}, {4, 1, false},
        {5, 1, true},  {6, 1, true}, {7, 2, false}, {8, 2, false},
    };
    QTemporaryDir dir;
    for (const LineCountCase &c : cases) {
        SCOPED_TRACE(c.Lines);
        QByteArray text;
        // The third line of each group is a time that grows with i: 1000000002, then 1000000006.
        // Sorting by time therefore keeps the file order, and the id can be compared with the
        // position below.
        for (int i = 0; i < c.Lines; ++i)
            text += QByteArray::number(i % 4 == 2 ? 1000000000 + i : i) + '\n';
        const QString file = dir.path() + QStringLiteral("/h%1.dat").arg(c.Lines);
        WriteFile(file, text);
        TQVT_Opera reader(nullptr);
        reader.SetConvertTimeToLocal(false);
        reader.SetFiles({file});
        if (c.Fails)
            EXPECT_THROW(reader.RefreshData(), EListError);
        else
            EXPECT_NO_THROW(reader.RefreshData());
        EXPECT_EQ(reader.RecordCount(), c.Records);
        for (int i = 0; i < reader.RecordCount(); ++i)
            EXPECT_EQ(reader.RecordAt(i)._ID, QString::number(i));
    }
}

TEST(ChromiumReaderTextHistory, LineBreaksBomUtf8AndBadTime)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/global_history.dat");
    WriteFile(file, "\xEF\xBB\xBFTitel \xC3\xA4\r\nhttps://a/\r1000000000\n-1\r\nSecond\nhttps://b/\nnot a time\n-1");
    TQVT_Vivaldi reader(nullptr);
    reader.SetConvertTimeToLocal(false);
    reader.SetFiles({file});
    reader.RefreshData();
    ASSERT_EQ(reader.RecordCount(), 2);
    // Sorted: the group with letters for a time has none, before 2001-09-09 01:46:40.
    EXPECT_EQ(reader.RecordAt(0).Title, QStringLiteral("Second"));
    EXPECT_EQ(reader.RecordAt(0).LastVisited, 0.0);
    EXPECT_EQ(reader.RecordAt(0)._ID, QStringLiteral("1"));
    EXPECT_EQ(reader.RecordAt(1).Title, QStringLiteral("Titel ä"));
    EXPECT_EQ(reader.RecordAt(1).URL, QStringLiteral("https://a/"));
    EXPECT_EQ(reader.RecordAt(1).LastVisited, Dt(2001, 9, 9, 1, 46, 40));
    EXPECT_EQ(reader.RecordAt(1).Browser, bidVivaldi);
}

TEST(ChromiumReaderTextHistory, LocalConversionAndExtensionCase)
{
    ScopedTimeZone zone("XXX-1");
    QTemporaryDir dir;
    // The extension, compared without regard to case, selects the text format; the base name does
    // not have to be global_history.
    const QString file = dir.path() + QStringLiteral("/OLD.DAT");
    WriteFile(file, "T\nhttps://a/\n1000000000\n");
    TQVT_Yandex reader(nullptr);
    // SetConvertTimeToLocal is not called here: local time is the default, so 01:46:40 UTC is
    // expected as 02:46:40. The tests that expect UTC switch it off explicitly.
    reader.SetFiles({file});
    reader.RefreshData();
    ASSERT_EQ(reader.RecordCount(), 1);
    EXPECT_EQ(reader.RecordAt(0).LastVisited, Dt(2001, 9, 9, 2, 46, 40));
}

TEST(ChromiumReaderTextHistory, UnreadableFileFailsAndEarlierRecordsStay)
{
    QTemporaryDir dir;
    const QString good = dir.path() + QStringLiteral("/a.dat");
    WriteFile(good, "T\nhttps://a/\n1000000000\n");
    TQVT_Opera reader(nullptr);
    // The good file comes first so that its record exists when the missing one throws. Unlike a
    // bad database, an unreadable text history reaches the caller.
    reader.SetFiles({good, dir.path() + QStringLiteral("/missing.dat")});
    EXPECT_THROW(reader.RefreshData(), EFOpenError);
    EXPECT_EQ(reader.RecordCount(), 1);
    // A folder with the extension fails the same way, and a FIFO is not opened at all (no hang).
    QDir().mkpath(dir.path() + QStringLiteral("/folder.dat"));
    reader.SetFiles({dir.path() + QStringLiteral("/folder.dat")});
    EXPECT_THROW(reader.RefreshData(), EFOpenError);
    const QString fifo = dir.path() + QStringLiteral("/fifo.dat");
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a reader
    // that tried would block the whole test run.
    ASSERT_EQ(RunProgram(QStringLiteral("mkfifo"), {fifo}), 0);
    reader.SetFiles({fifo});
    EXPECT_THROW(reader.RefreshData(), EFOpenError);
}

TEST(ChromiumReaderTextHistory, ChromeLineageReadsDatAsDatabase)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/global_history.dat");
    WriteFile(file, "T\nhttps://a/\n1000000000\n");
    // Chrome has no text format, so the extension means nothing to it: the file is handled as a
    // database, turned down by SQLite and skipped quietly. The same content gives Opera or Yandex
    // a record.
    TQVT_Chrome reader(nullptr);
    reader.SetFiles({file});
    EXPECT_NO_THROW(reader.RefreshData());
    EXPECT_EQ(reader.RecordCount(), 0);
}

namespace {
// The reader with its query read as it is, SQLite sorting: what the read in ranges must give.
class TWholeQueryChrome : public TQVT_Chrome {
public:
    // Takes the query set up by the TQVT_Chrome constructor and clears both range fields, so the
    // reader falls back to the whole statement. The rest of the query stays the same, and
    // differences in the results can then be put down to the reading in ranges.
    explicit TWholeQueryChrome(QObject *AOwner) : TQVT_Chrome(AOwner)
    {
        THistoryQuery query = Query();
        query.RangeSql = nullptr;
        query.RangeTable = nullptr;
        SetQuery(query);
    }
};

// One set of rows to be read both ways. Sql may hold several statements, and Local chooses whether
// times are converted.
struct RangeCase {
    const char *Name;
    const char *Sql;  // run on today's schema
    bool Local;
};

// Times in few values, rows in scrambled rowid order over a wide span of rowids, so that ties
// meet across the parts of a read in ranges.
const char kTiedRows[] =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
    "INSERT INTO urls(id,url,title,visit_count,last_visit_time) "
    "SELECT (i * 7919) % 6007 * 1000003 - 3000000000, 'https://t/' || i, CASE WHEN i % 9 = 0 THEN NULL ELSE 'T' || (i % 50) END, "
    "i % 7, 13357000000000000 + (i % 37) * 1000 FROM n;";

// The tied rows have 37 distinct times for 6000 rows, about 162 rows each, with rowids roughly a
// million or more apart. The case with the extreme rowids spans more than a signed 64-bit
// difference can hold, so code that splits the range must not simply subtract. Text times and an
// index on the time can change the order SQLite itself produces, which the reader must still
// match.
const RangeCase kRangeCases[] = {
    {"ties across parts", kTiedRows, false},
    {"ties, local time", kTiedRows, true},
    {"rowids at both ends of the range",
     "INSERT INTO urls(id,url,title,visit_count,last_visit_time) VALUES"
     "(-9223372036854775808,'a','A',1,5),(9223372036854775807,'b','B',2,5),(0,'c',NULL,3,7),(1,'d','D',4,5)", false},
    {"a time that is text: SQLite's own order",
     "INSERT INTO urls(url,title,visit_count,last_visit_time) VALUES('a','A',1,5),('b','B',1,'x'),('c','C',1,5),('d','D',1,9.5)",
     false},
    {"an index on the time: SQLite's own order",
     "CREATE INDEX t ON urls(last_visit_time);"
     "INSERT INTO urls(url,title,visit_count,last_visit_time) VALUES('a','A',1,5),('b','B',1,5),('c','C',1,4)", false},
    {"texts with NUL and bad UTF-8",
     "INSERT INTO urls(url,title,visit_count,last_visit_time) VALUES"
     "('x' || char(0) || 'y', CAST(x'c3' AS TEXT), 1, 13357000000000000), ('', '', 0, 13357000000000001)", false},
    {"no rows", "SELECT 1", false},
};

void ExpectSameRecords(const TQVT_Browser &AActual, const TQVT_Browser &AExpected)
{
    ASSERT_EQ(AActual.RecordCount(), AExpected.RecordCount());
    for (int i = 0; i < AActual.RecordCount(); ++i) {
        const TURLRecord &a = AActual.RecordAt(i), &e = AExpected.RecordAt(i);
        ASSERT_EQ(a._ID, e._ID) << i;
        EXPECT_EQ(a.URL, e.URL) << i;
        EXPECT_EQ(a.Title, e.Title) << i;
        EXPECT_EQ(a.VisitCount, e.VisitCount) << i;
        EXPECT_EQ(a.LastVisited, e.LastVisited) << i;
        EXPECT_EQ(a._TimeKind, e._TimeKind) << i;
        EXPECT_EQ(a.Browser, e.Browser) << i;
    }
}
} // namespace

TEST(ChromiumReaderRanges, SameRecordsInTheSameOrderAsTheQuery)
{
    // A zone with daylight saving, so the offset depends on the date. The base time of the tied
    // rows, 13357000000000000, is 2024-04-07 21:46:40 UTC and becomes 23:46:40 in summer time.
    ScopedTimeZone tz("Europe/Berlin");
    for (const RangeCase &c : kRangeCases) {
        SCOPED_TRACE(c.Name);
        Work work;
        {
            TestDb db(work.Source());
            db.Exec(kChromeSchema);
            db.Exec(c.Sql);
        }
        TQVT_Chrome ranges(nullptr);
        TWholeQueryChrome whole(nullptr);
        // The casts give both list items one type, which the compiler needs to deduce the list.
        // The loop then treats both readers exactly alike.
        for (TQVT_Browser *reader : {static_cast<TQVT_Browser *>(&ranges), static_cast<TQVT_Browser *>(&whole)}) {
            Prepare(*reader, work, {work.Source()});
            // Set after Prepare, so that the choice of the case is the one in force when
            // RefreshData converts the times.
            reader->SetConvertTimeToLocal(c.Local);
            reader->RefreshData();
        }
        ExpectSameRecords(ranges, whole);
    }
}

TEST(ChromiumReaderRanges, ProfileAndEarlierFilesKept)
{
    Work work;
    MakeVariedHistory(work.Source(), 3000);
    TQVT_Chrome ranges(nullptr);
    TWholeQueryChrome whole(nullptr);
    for (TQVT_Browser *reader : {static_cast<TQVT_Browser *>(&ranges), static_cast<TQVT_Browser *>(&whole)}) {
        // The same history listed twice: 3000 rows per pass make 6000, and each id and time occurs
        // twice. Sorting the second file must neither lose nor reorder the records of the first in
        // a way the plain query would not.
        Prepare(*reader, work, {work.Source(), work.Source()});
        reader->RefreshData();
    }
    ASSERT_EQ(ranges.RecordCount(), 6000);
    ExpectSameRecords(ranges, whole);
}
