// nevaro-cli read for the Chromium and Mozilla kinds and the Mork file, as a whole process.
#include "tests/HistoryFixtures.h"
#include <QTemporaryDir>

using namespace fixtures;

namespace {
struct CliRun {
    int Status;
    QStringList Lines;
    QString Err;
};

// Runs the command with TMPDIR pointing at ATemp, so that what it leaves there can be seen.
CliRun Read(const QString &AKind, const QString &APath, const QString &ATemp, const QStringList &AExtra = {})
{
    // The command inherits this process's environment, so setting the variable here is enough to
    // redirect its temporary files.
    ScopedEnv tmp("TMPDIR", ATemp.toUtf8());
    QString out, err;
    const int status = RunProgram(CliPath(), QStringList{QStringLiteral("read"), AKind, APath} + AExtra, &out, &err);
    QStringList lines = out.split(QLatin1Char('\n'));
    // Output ending in a line feed splits into one empty piece too many: a header and one record
    // give three pieces for two lines. Only that last piece is dropped, so an empty line in the
    // middle would still be counted. No output at all gives no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return {status, lines, err};
}

// One page, so one record. Chromium counts microseconds from 1601: 13000000000 s less the
// 11644473600 s up to 1970 is 1355526400, which is 2012-12-14 23:06:40 UTC.
void MakeChrome(const QString &APath)
{
    TestDb db(APath);
    db.Exec(kChromeSchema);
    db.Exec("INSERT INTO urls(url,title,visit_count,last_visit_time) VALUES('https://a/','A',2,13000000000000000)");
}

// One page with two visits, so two records, as this family lists by visit. The times are
// microseconds from 1970; 1600000000 s is 2020-09-13 12:26:40 UTC.
void MakeFirefox(const QString &APath)
{
    TestDb db(APath);
    db.Exec(kFirefoxSchema);
    db.Exec("INSERT INTO moz_places(id,url,title,visit_count) VALUES(1,'https://a/','A',2);"
            "INSERT INTO moz_historyvisits(id,place_id,visit_date) VALUES(4,1,1600000000000000);"
            "INSERT INTO moz_historyvisits(id,place_id,visit_date) VALUES(5,1,1600000001000000)");
}
} // namespace

TEST(ReadChromiumMozilla, ChromeFixture)
{
    NEVARO_FIXTURE_OR_SKIP(history, "chrome/History");
    QTemporaryDir temp;
    const CliRun run = Read(QStringLiteral("chrome"), history, temp.path(), {QStringLiteral("--utc")});
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    // The header and 55 records. This must be an ASSERT, because the lines are indexed below.
    ASSERT_EQ(run.Lines.size(), 56);
    // The column order is fixed here; other tests pick fields by position, such as 2 for
    // first_visited and 3 for last_visited.
    EXPECT_EQ(run.Lines[0], QStringLiteral("browser\tvisit_count\tfirst_visited\tlast_visited\ttitle\turl\tid\tprofile"));
    EXPECT_TRUE(run.Lines[1].startsWith(QStringLiteral("Chrome\t")));
    EXPECT_TRUE(Listing(temp.path()).isEmpty());
}

TEST(ReadChromiumMozilla, OperaTextHistoryFixture)
{
    NEVARO_FIXTURE_OR_SKIP(dat, "opera/global_history.dat");
    QTemporaryDir temp;
    const CliRun run = Read(QStringLiteral("opera"), dat, temp.path(), {QStringLiteral("--utc")});
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    ASSERT_EQ(run.Lines.size(), 38);
    // This form yields no visit count, first visit or profile: the count and id come out as 0, and
    // the other two as empty fields, which is why the line ends in a tab. The title here is the
    // address itself.
    EXPECT_EQ(run.Lines[1], QStringLiteral("Opera\t0\t\t2013-11-11 22:45:18.000\thttp://redir.opera.com/www.opera.com/"
                                           "firstrun/\thttp://redir.opera.com/www.opera.com/firstrun/\t0\t"));
}

// Every kind of this family, each on a file of its own; nothing is written beside the file.
TEST(ReadChromiumMozilla, EveryKind)
{
    QTemporaryDir dir, temp;
    const QString chrome = dir.path() + QStringLiteral("/chrome/History");
    const QString firefox = dir.path() + QStringLiteral("/firefox/places.sqlite");
    const QString mork = dir.path() + QStringLiteral("/mork/history.dat");
    MakeChrome(chrome);
    MakeFirefox(firefox);
    // The row A8 takes its address from the dictionary entry B1 and holds its time directly.
    WriteFile(mork, MorkFile("<(B1=https://mork/)>[A8(^82^B1)(^84=1183456789000000)(^86=3)]"));
    // Taken before the first run and compared after the last, so that a journal or other side file
    // left beside any of the three histories shows up.
    const QStringList before = Listing(dir.path());
    // Kinds of one family share a file: six read the Chromium database and three the Mozilla one.
    // Records follows the file, one for the single page and two for the two visits.
    const struct {
        const char *Kind;
        QString Path;
        int Records;
        const char *Browser;
    } cases[] = {
        {"chrome", chrome, 1, "Chrome"},   {"edge-chromium", chrome, 1, "Edge-Chromium"},
        {"brave", chrome, 1, "Brave"},     {"opera", chrome, 1, "Opera"},
        {"vivaldi", chrome, 1, "Vivaldi"}, {"yandex", chrome, 1, "Yandex"},
        {"firefox", firefox, 2, "Firefox"}, {"seamonkey", firefox, 2, "SeaMonkey"},
        {"palemoon", firefox, 2, "PaleMoon"}, {"mork", mork, 1, "Firefox"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Kind);
        const CliRun run = Read(QString::fromUtf8(c.Kind), c.Path, temp.path(), {QStringLiteral("--utc")});
        ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
        ASSERT_EQ(run.Lines.size(), c.Records + 1);
        const QStringList fields = run.Lines[1].split(QLatin1Char('\t'));
        // split keeps empty fields, so a record has eight even where the first visit or profile is
        // empty. Tabs within texts are escaped and cannot add a field.
        ASSERT_EQ(fields.size(), 8);
        EXPECT_FALSE(fields[0].isEmpty());
        if (QLatin1String(c.Kind) == QLatin1String("chrome")) {
            EXPECT_EQ(fields[3], QStringLiteral("2012-12-14 23:06:40.000"));
        }
        if (QLatin1String(c.Kind) == QLatin1String("firefox")) {
            // This is the earlier of the two visits, so the first record has to be visit 4 and not
            // visit 5.
            EXPECT_EQ(fields[3], QStringLiteral("2020-09-13 12:26:40.000"));
        }
        // Checked within the loop, so that a leftover is reported under the kind that made it.
        EXPECT_TRUE(Listing(temp.path()).isEmpty());
    }
    EXPECT_EQ(Listing(dir.path()), before);
}

// A ".dat" whose last group lacks its time line: the error reaches the command, which says so.
TEST(ReadChromiumMozilla, ShortTextHistoryFails)
{
    QTemporaryDir dir, temp;
    const QString dat = dir.path() + QStringLiteral("/global_history.dat");
    WriteFile(dat, "A\nhttps://a/\n1000000000\n-1\nB\nhttps://b/\n");
    const CliRun run = Read(QStringLiteral("opera"), dat, temp.path());
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("List index out of bounds"))) << run.Err.toStdString();
}

// A file that is no history at all is not an error: the status is 0 and only the header is
// printed, unlike the text history cut short above, which ends with status 1.
TEST(ReadChromiumMozilla, BadDatabaseGivesHeaderOnly)
{
    QTemporaryDir dir, temp;
    const QString file = dir.path() + QStringLiteral("/History");
    WriteFile(file, "not a database");
    for (const char *kind : {"chrome", "opera", "firefox", "mork"}) {
        const CliRun run = Read(QString::fromUtf8(kind), file, temp.path());
        EXPECT_EQ(run.Status, 0) << kind;
        EXPECT_EQ(run.Lines.size(), 1) << kind;
    }
}

// Texts with tabs, line breaks and backslashes come out escaped; plain ones unchanged.
TEST(ReadChromiumMozilla, TsvEscapes)
{
    QTemporaryDir dir, temp;
    const QString file = dir.path() + QStringLiteral("/History");
    {
        // The inner scope closes the database before the command opens it.
        TestDb db(file);
        db.Exec(kChromeSchema);
        db.Exec("INSERT INTO urls(url,title,visit_count,last_visit_time) "
                "VALUES('https://a/?x=1\\2','tab'||char(9)||'cr'||char(13)||'lf'||char(10)||'end',1,13000000000000000)");
    }
    const CliRun run = Read(QStringLiteral("chrome"), file, temp.path(), {QStringLiteral("--utc")});
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    // A line feed let through from the title would split the record and give three lines here.
    ASSERT_EQ(run.Lines.size(), 2);
    // The backslash in the address is doubled as well. Otherwise a backslash followed by "t" in a
    // text could not be told from an escaped tab.
    EXPECT_EQ(run.Lines[1], QStringLiteral("Chrome\t1\t\t2012-12-14 23:06:40.000\ttab\\tcr\\rlf\\nend\thttps://a/?x=1\\\\2\t1\t"));
}

// The Chromium 156 Default profile: 3 pages, 5 visits; by visit each line is one row of visits.
TEST(ReadCli, EveryVisitOfTheChromiumFixture)
{
    NEVARO_FIXTURE_OR_SKIP(history, "chromium-156/Default/History");
    QTemporaryDir temp;
    const CliRun byPage = Read(QStringLiteral("chrome"), history, temp.path(), {QStringLiteral("--utc")});
    ASSERT_EQ(byPage.Status, 0) << byPage.Err.toStdString();
    EXPECT_EQ(byPage.Lines.size(), 1 + 3);
    const CliRun byVisit = Read(QStringLiteral("chrome"), history, temp.path(), {QStringLiteral("--utc"), QStringLiteral("--every-visit")});
    ASSERT_EQ(byVisit.Status, 0) << byVisit.Err.toStdString();
    ASSERT_EQ(byVisit.Lines.size(), 1 + 5);
    // Field 2 is first_visited. A line that stands for a single visit leaves it empty; the loop
    // starts at 1 to pass over the header.
    for (int i = 1; i < byVisit.Lines.size(); ++i)
        EXPECT_TRUE(byVisit.Lines[i].split(QLatin1Char('\t'))[2].isEmpty()) << "no first visit";
}

// With -v every file that gives nothing says why on standard error, naming itself; without it the
// readers say nothing.
TEST(ReadChromiumMozilla, VerboseSaysWhyAFileGaveNothing)
{
    QTemporaryDir dir, temp;
    const QString text = dir.path() + QStringLiteral("/README.md");
    WriteFile(text, "# Nevaro\nnot a database\n");
    const QString noUrls = dir.path() + QStringLiteral("/Other");
    // The unnamed object is destroyed at the end of this statement, which closes the file. What
    // remains is a valid database without the tables the readers ask for, so it fails at the query
    // and not at the file check.
    TestDb(noUrls).Exec("CREATE TABLE t(x)");
    const QString shortDat = dir.path() + QStringLiteral("/global_history.dat");
    WriteFile(shortDat, "A\nhttps://a/\n1000000000\n-1\nB\n");
    const QString oneCell = dir.path() + QStringLiteral("/history.dat");
    // The row has an address but no time, one cell short of a record.
    WriteFile(oneCell, MorkFile("<(B1=https://mork/)>[A8(^82^B1)]"));
    const struct {
        const char *Kind;
        QString Path;
        const char *Reason;
    } cases[] = {
        {"chrome", text, "not a history database (file is not a database)"},
        {"chrome", noUrls, "not a history database (no such table: urls)"},
        {"firefox", noUrls, "not a history database (no such table: moz_places)"},
        // Five lines: the second visit (lines 5 to 8) has only its title; its address, line 5
        // counted from 0, is missing.
        {"opera", shortDat, "not a text history (line 5 of 5 missing)"},
        {"mork", text, "not a Mork history (its first line is not <!-- <mdb:mork:z v=\"1.4\"/>"},
        {"mork", oneCell, "row 'A8' skipped: 1 cell(s), a record needs two"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Kind) + " " + c.Reason);
        // Both values go in with one arg call, so a percent sign followed by a digit in the path
        // would not be taken for a placeholder.
        const QString line = QStringLiteral("readers: %1: %2").arg(c.Path, QString::fromUtf8(c.Reason));
        const CliRun verbose = Read(QString::fromUtf8(c.Kind), c.Path, temp.path(), {QStringLiteral("-v")});
        EXPECT_TRUE(verbose.Err.contains(line)) << verbose.Err.toStdString();
        const CliRun quiet = Read(QString::fromUtf8(c.Kind), c.Path, temp.path());
        EXPECT_FALSE(quiet.Err.contains(QStringLiteral("readers:"))) << quiet.Err.toStdString();
        // The option may add messages but must not change the outcome, including for the short
        // text history.
        EXPECT_EQ(quiet.Status, verbose.Status);
    }
}
