// nevaro-cli info, dump and import on history files.
#include "model/Zentu.QVT.Lib.Browser.h"
#include "model/Zentu_SS.h"
#include "support/SystemInfo.h"
#include "tests/TestBrowser.h"
#include "tests/TestSupport.h"
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the command-line program as a child process and checks its exit status, stdout and stderr,
// mostly on a small sample file that the fixture writes anew before each test. The sample's
// records are built in code and saved by three browser objects into one file, so the expected
// listing can be worked out by hand from their day numbers. Other tests make damaged, foreign,
// linked or held files and check what the commands refuse, what they still list and what stays on
// disk. Storage handles are closed before a command runs on the same file, because an open holder
// makes the command fail; one test does this on purpose.
TURLRecord Rec(uint32_t ACount, TDateTime AFirst, TDateTime ALast, const QString &ATitle, const QString &AURL)
{
    TURLRecord r;
    r.VisitCount = ACount;
    r.FirstVisited = AFirst;
    r.LastVisited = ALast;
    r.Title = ATitle;
    r.URL = AURL;
    return r;
}

// 45000 is 2023-03-15; 45000.5 its noon.
void WriteSample(const QString &AFile)
{
    // The object made with bidNone is the aggregate; the listing names it Talvenor, and --browser
    // finds it under that name or as -1.
    TestBrowser chrome(bidChrome), firefox(bidFirefox), all(bidNone);
    // The fraction is the part of the day: .25 is 06:00 and .5 is 12:00. The semicolon in the
    // title must come through unquoted in the tab-separated listing.
    chrome.AddRecord(Rec(3, 45000.25, 45000.5, QStringLiteral("News; today"), QStringLiteral("https://news.example/")));
    // A first visit of 0 means none and gives an empty column. The line break inside the URL tests
    // each format: escaped as \r\n text in the tab-separated listing, quoted but raw in CSV.
    chrome.AddRecord(Rec(1, 0, 45001.75, QStringLiteral("Shop"), QStringLiteral("https://shop.example/a\r\nb")));
    // Equal moments in one browser keep their stored order.
    chrome.AddRecord(Rec(1, 0, 45001.75, QStringLiteral("Shop again"), QStringLiteral("https://shop.example/2")));
    // The same moment as the first Chrome record: Firefox (2) is listed before Chrome (3).
    firefox.AddRecord(Rec(7, 44999, 45000.5, QStringLiteral("Caf\u00e9 \u0416"), QStringLiteral("https://cafe.example/")));
    // 0.125 of a day is 03:00, so this is the oldest record although it is stored second; it
    // proves that the dump sorts. Its missing title must give an empty column.
    firefox.AddRecord(Rec(2, 0, 45000.125, QString(), QStringLiteral("https://early.example/")));
    all.AddRecord(Rec(0, 0, 45002, QStringLiteral("kept by the aggregate"), QStringLiteral("https://all.example/")));
    // The three saves go to one file, and the dump must later show the records of all three, so a
    // save has to keep what the saves before it wrote.
    bool header = true;
    chrome.SaveToStorage(AFile, header, 1, QStringLiteral("cli test"), ZCodeStream);
    firefox.SaveToStorage(AFile, header, 1, QStringLiteral("cli test"), ZCodeStream);
    all.SaveToStorage(AFile, header, 1, QStringLiteral("cli test"), ZCodeStream);
}

// The expected dump of WriteSample, sorted by last visit, then by browser number, then by stored
// order. The two tabs at each line end are the empty id and profile columns. Changing a sample
// record means changing this text and the counts in the filter, date and import tests.
const char *const kListing =
    "browser\tvisit_count\tfirst_visited\tlast_visited\ttitle\turl\tid\tprofile\n"
    "Firefox\t2\t\t2023-03-15 03:00:00.000\t\thttps://early.example/\t\t\n"
    "Firefox\t7\t2023-03-14 00:00:00.000\t2023-03-15 12:00:00.000\tCaf\u00e9 \u0416\thttps://cafe.example/\t\t\n"
    "Chrome\t3\t2023-03-15 06:00:00.000\t2023-03-15 12:00:00.000\tNews; today\thttps://news.example/\t\t\n"
    "Chrome\t1\t\t2023-03-16 18:00:00.000\tShop\thttps://shop.example/a\\r\\nb\t\t\n"
    "Chrome\t1\t\t2023-03-16 18:00:00.000\tShop again\thttps://shop.example/2\t\t\n"
    "Talvenor\t0\t\t2023-03-17 00:00:00.000\tkept by the aggregate\thttps://all.example/\t\t\n";

// Drops the column heading, leaving one entry per record. This works for the tab-separated form
// because line breaks inside values are escaped there. Wholly empty output also gives an empty
// list, so an empty result does not prove that the heading was printed.
QStringList DataLines(const QString &AListing)
{
    QStringList lines = AListing.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

// ACount Chrome records ("APrefix i", at ADay and a hundredth of a day more each, an address of
// their own each on AHost) and one Firefox record, saved to AFile.
void SaveChromeAndOneFirefox(const QString &AFile, int ACount, TDateTime ADay, const QString &APrefix,
                             const QString &AHost)
{
    TestBrowser chrome(bidChrome), firefox(bidFirefox);
    for (int i = 0; i < ACount; ++i)
        chrome.AddRecord(Rec(1, 0, ADay + i / 100.0, QStringLiteral("%1 %2").arg(APrefix).arg(i),
                             QStringLiteral("https://%1/%2/%3").arg(AHost).arg(i).arg(i * 7919 % 10007)));
    firefox.AddRecord(Rec(1, 0, ADay + 1, QStringLiteral("f"), QStringLiteral("https://f.example/")));
    bool header = true;
    chrome.SaveToStorage(AFile, header, 1, QString(), ZCodeStream);
    firefox.SaveToStorage(AFile, header, 1, QString(), ZCodeStream);
}

// Returns the exit status of the program. A null pointer means that the caller does not look at
// that stream.
int Cli(const QStringList &AArgs, QString *AOut = nullptr, QString *AErr = nullptr)
{
    return RunProgram(CliPath(), AArgs, AOut, AErr);
}

// GoogleTest builds a new fixture for each test, so each one gets its own folder and sample and
// may change them freely. QTemporaryDir deletes the folder with its contents when the fixture
// goes.
class CliHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFile = FDir.filePath(QStringLiteral("sample.qvd"));
        WriteSample(FFile);
    }
    QTemporaryDir FDir;
    QString FFile;
};

} // namespace

TEST_F(CliHistory, InfoListsEveryHeaderField)
{
    QString out, err;
    ASSERT_EQ(Cli({QStringLiteral("info"), FFile}, &out, &err), 0) << err.toStdString();
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList names;
    for (const QString &l : lines)
        names << l.section(QLatin1String(": "), 0, 0);
    EXPECT_EQ(names, QStringList({"SIFVersion", "SIFFormat", "Machine", "Title", "Copyright", "Application", "OSName",
                                  "OSVersion", "Timestamp", "Security", "LoggedUser", "LoggedUserSID", "Account",
                                  "Session", "SessionID", "Comment", "IP", "FileName", "MD5", "CSVersion", "CSName",
                                  "EXEBits", "TimeZone", "Times", "CodePage"}));
    EXPECT_TRUE(lines.contains(QStringLiteral("SIFVersion: 2")));
    EXPECT_TRUE(lines.contains(QStringLiteral("SIFFormat: 1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Machine: ") + MachineName.toUpper()));
    EXPECT_TRUE(lines.contains(QStringLiteral("Comment: cli test")));
    EXPECT_TRUE(lines.contains(QStringLiteral("SessionID: 4294967295")));
    EXPECT_TRUE(lines.contains(QStringLiteral("EXEBits: 32")));
    EXPECT_TRUE(lines.contains(QStringLiteral("CSName: Zentu QVT Component Suite")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Times: local")));
    const QRegularExpression stamp(QStringLiteral("^Timestamp: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    EXPECT_EQ(lines.filter(stamp).size(), 1) << out.toStdString();
}

TEST_F(CliHistory, DumpListsAllBrowsersOldestFirst)
{
    QString out, err;
    ASSERT_EQ(Cli({QStringLiteral("dump"), FFile}, &out, &err), 0) << err.toStdString();
    EXPECT_EQ(out, QString::fromUtf8(kListing));
    // Two files together, in one order.
    const QString second = FDir.filePath(QStringLiteral("second.qvd"));
    TestBrowser brave(bidBrave);
    // 45001 is 2023-03-16 00:00. Three sample records are from 2023-03-15, at 03:00 and twice at
    // 12:00, so this one must come fourth, at index 3, between records of the first file. Merely
    // joining two sorted files would put it last.
    brave.AddRecord(Rec(1, 0, 45001, QStringLiteral("B"), QStringLiteral("https://brave.example/")));
    bool header = true;
    brave.SaveToStorage(second, header, 1, QString(), ZCodeStream);
    ASSERT_EQ(Cli({QStringLiteral("dump"), FFile, second}, &out, &err), 0) << err.toStdString();
    QStringList lines = DataLines(out);
    ASSERT_EQ(lines.size(), 7);
    EXPECT_TRUE(lines[3].startsWith(QLatin1String("Brave\t1\t\t2023-03-16 00:00:00.000\tB\t"))) << lines[3].toStdString();
}

// Each count follows from the six sample records: three of Chrome, two of Firefox and one of the
// aggregate. A browser may be given by number, short name or full name in any letter case.
TEST_F(CliHistory, DumpFiltersAsTheViewer)
{
    struct Case {
        QStringList Args;
        int Expected;  // number of records listed
    };
    // Safari is a known browser without records here, so it gives an empty listing with status 0;
    // an unknown name is a usage error, as FailuresAndUsage checks. Blanks around a search text
    // are trimmed, so "  shop  " finds both shop.example records. The accented search matches a
    // title, since that record's URL has a plain e. Two filters together must both hold, which
    // leaves Firefox's two of the six.
    const Case cases[] = {
        {{"--browser", "3"}, 3},
        {{"--browser", "chrome"}, 3},
        {{"--browser", "GOOGLE CHROME"}, 3},
        {{"--browser", "Mozilla Firefox"}, 2},
        {{"--browser", "-1"}, 1},
        {{"--browser", "Talvenor"}, 1},
        {{"--browser", "Safari"}, 0},
        // The URL or, failing that, the title; letter case ignored.
        {{"--search", "EXAMPLE"}, 6},
        {{"--search", "caf\u00c9"}, 1},
        {{"--search", "today"}, 1},
        {{"--search", "  shop  "}, 2},
        {{"--search", "nowhere"}, 0},
        // Blanks alone do not search.
        {{"--search", "   "}, 6},
        {{"--search", "example", "--browser", "firefox"}, 2},
    };
    for (const Case &c : cases) {
        QString out, err;
        ASSERT_EQ(Cli(QStringList{QStringLiteral("dump"), FFile} + c.Args, &out, &err), 0)
            << c.Args.join(' ').toStdString() << err.toStdString();
        EXPECT_EQ(DataLines(out).size(), c.Expected) << c.Args.join(' ').toStdString();
    }
}

// CSV ends its records with CR LF and quotes the field that holds a line break. JSON Lines has no
// heading and keeps one record per line.
TEST_F(CliHistory, DumpFormats)
{
    QString out, err;
    ASSERT_EQ(Cli({QStringLiteral("dump"), FFile, QStringLiteral("--format"), QStringLiteral("csv")}, &out, &err), 0);
    EXPECT_TRUE(out.startsWith(QLatin1String("browser,visit_count,first_visited,last_visited,title,url,id,profile\r\n")));
    EXPECT_TRUE(out.contains(QStringLiteral("Chrome,1,,2023-03-16 18:00:00.000,Shop,\"https://shop.example/a\r\nb\",,\r\n")));
    ASSERT_EQ(Cli({QStringLiteral("dump"), FFile, QStringLiteral("--format"), QStringLiteral("jsonl")}, &out, &err), 0);
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Six lines for six records also shows that the line break in the shop URL is escaped in JSON;
    // written raw, it would split that record in two.
    ASSERT_EQ(lines.size(), 6);
    // Index 2 is the third oldest record, the Chrome one at noon, listed after Firefox's of the
    // same moment.
    EXPECT_TRUE(lines[2].contains(QStringLiteral("\"title\":\"News; today\""))) << lines[2].toStdString();
}

// A round trip: dump, import, dump again. Equal text at the end means that no column, escape or
// tie order was lost on the way.
TEST_F(CliHistory, ImportGivesTheSameListingBack)
{
    QString listing, err;
    ASSERT_EQ(Cli({QStringLiteral("dump"), FFile}, &listing, &err), 0);
    const QString tsv = FDir.filePath(QStringLiteral("listing.tsv"));
    {
        // The inner block ends the QFile, which flushes and closes it, before the import reads the
        // listing.
        QFile f(tsv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(listing.toUtf8());
    }
    const QString imported = FDir.filePath(QStringLiteral("imported.qvd"));
    // An existing history file is replaced: its Opera storage is gone afterwards.
    {
        // Puts a valid history file with foreign content in the import's way. The block also
        // closes the storage before the command needs the file.
        TStructuredStorage root(nullptr, StgCreateDocfile(imported, STGM_CREATE_READWRITE));
        std::unique_ptr<TStorageStream> s(root.OpenStream(QStringLiteral("Opera\\History"), STGM_OPEN_READWRITE, true));
        s->Write("old", 3);
        // The stream is released before the commit, and the commit comes before the storage
        // closes.
        s.reset();
        root.Commit();
    }
    QString out;
    ASSERT_EQ(Cli({QStringLiteral("import"), tsv, QStringLiteral("--out"), imported}, &out, &err), 0) << err.toStdString();
    // Two records of Firefox, three of Chrome and one of the aggregate, which counts as a browser
    // here.
    EXPECT_TRUE(out.contains(QStringLiteral("6 records of 3 browsers"))) << out.toStdString();
    QString again;
    ASSERT_EQ(Cli({QStringLiteral("dump"), imported}, &again, &err), 0) << err.toStdString();
    // The whole text is compared, so the escaped line break must have been turned back into CR LF
    // and escaped again, and the two Shop records of the same moment must have kept their order.
    EXPECT_EQ(again, listing);
    // One sub-storage per browser, and the header of this machine.
    {
        TStructuredStorage root(nullptr, StgOpenStorage(imported, STGM_OPEN_READ));
        EXPECT_TRUE(root.ElementExists(QStringLiteral("Chrome")));
        EXPECT_TRUE(root.ElementExists(QStringLiteral("Firefox")));
        EXPECT_TRUE(root.ElementExists(QStringLiteral("Talvenor")));
        EXPECT_FALSE(root.ElementExists(QStringLiteral("Opera")));
    }
    ASSERT_EQ(Cli({QStringLiteral("info"), imported}, &out, &err), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("SIFVersion: 2\n")));
    // The comment names the listing without its folder; the line end in the expected text makes
    // sure that nothing follows the name.
    EXPECT_TRUE(out.contains(QStringLiteral("Comment: Imported from listing.tsv\n")));
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files).filter(QStringLiteral(".import-")), QStringList());
}

// A heading without records is a valid listing, not an error. The heading here ends at id, so the
// import must also accept a listing without the profile column.
TEST_F(CliHistory, ImportOfAnEmptyListingWritesTheHeader)
{
    const QString tsv = FDir.filePath(QStringLiteral("empty.tsv"));
    {
        QFile f(tsv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("browser\tvisit_count\tfirst_visited\tlast_visited\ttitle\turl\tid\n");
    }
    const QString imported = FDir.filePath(QStringLiteral("empty.qvd"));
    QString out, err;
    ASSERT_EQ(Cli({QStringLiteral("import"), tsv, QStringLiteral("--out"), imported}, &out, &err), 0) << err.toStdString();
    ASSERT_EQ(Cli({QStringLiteral("info"), imported}, &out, &err), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("SIFVersion: 2\n")));
    ASSERT_EQ(Cli({QStringLiteral("dump"), imported}, &out, &err), 0);
    EXPECT_TRUE(DataLines(out).isEmpty());
}

namespace {
// A listing of ACount Chrome records in a shuffled order, one a minute on 2023-03-15 (past 1440
// the times repeat), and
// two more of one moment (the later of them in the listing is "tie b").
QByteArray ShuffledListing(int ACount)
{
    QByteArray tsv = "browser\tvisit_count\tfirst_visited\tlast_visited\ttitle\turl\tid\n";
    for (int k = 0; k < ACount; ++k) {
        const int i = int(uint32_t(k) * 7919u % uint32_t(ACount));  // 7919 is prime: each i once
        tsv += QStringLiteral("Chrome\t1\t\t2023-03-15 %1:%2:00.000\tpage %3\thttps://c.example/%3/a/longer/path/to/the/page\t\n")
                   .arg(i / 60 % 24, 2, 10, QLatin1Char('0'))
                   .arg(i % 60, 2, 10, QLatin1Char('0'))
                   .arg(i)
                   .toUtf8();
        if (k == ACount / 2)
            tsv += "Chrome\t1\t\t2023-03-14 12:00:00.000\ttie a\thttps://c.example/a\t\n";
    }
    tsv += "Chrome\t1\t\t2023-03-14 12:00:00.000\ttie b\thttps://c.example/b\t\n";
    return tsv;
}
} // namespace

// The stored stream of an import is in time order, records of one moment in the listing's order:
// the next append finds the newest record last and adds only what is new.
TEST_F(CliHistory, ImportStoresEachBrowserInTimeOrder)
{
    const QString tsv = FDir.filePath(QStringLiteral("shuffled.tsv"));
    fixtures::WriteFile(tsv, ShuffledListing(1000));
    const QString imported = FDir.filePath(QStringLiteral("imported.qvd"));
    QString out, err;
    ASSERT_EQ(Cli({QStringLiteral("import"), tsv, QStringLiteral("--out"), imported}, &out, &err), 0) << err.toStdString();
    QStringList lines;
    ReadStorageLines(imported, QStringLiteral("Chrome"), QStringLiteral("History"), ZDecodeStream, lines);
    ASSERT_EQ(lines.size(), 1002);
    THistory stored;
    for (const QString &line : std::as_const(lines))
        stored.append(LineToRecord(line));
    EXPECT_EQ(stored[0].Title, QStringLiteral("tie a"));
    EXPECT_EQ(stored[1].Title, QStringLiteral("tie b"));
    for (qsizetype i = 1; i < stored.size(); ++i)
        ASSERT_LE(CompareVisitTimes(stored[i - 1].LastVisited, stored[i].LastVisited), 0) << i;
    EXPECT_EQ(stored.last().Title, QStringLiteral("page 999"));

    // A scan that finds the same records and one more appends that one.
    TestBrowser chrome(bidChrome);
    for (const TURLRecord &r : std::as_const(stored))
        chrome.AddRecord(r);
    chrome.AddRecord(Rec(1, 0, stored.last().LastVisited + 1.0 / 24, QStringLiteral("new"), QStringLiteral("https://c.example/new")));
    bool header = true;
    chrome.AppendToStorage(imported, header, 1, QString(), ZCodeStream, ZDecodeStream);
    ASSERT_EQ(Cli({QStringLiteral("dump"), imported}, &out, &err), 0) << err.toStdString();
    EXPECT_EQ(DataLines(out).size(), 1003);
}

// A browser whose records would make a stream that no load reads back is refused by name, and
// the file stays as it was (the limit lowered so that a small listing is above it).
TEST_F(CliHistory, ImportRefusesAStreamTheLoadWouldRefuse)
{
    // A budget of 2 MiB holds 16,384 lines (128 bytes each) with no text.
    const struct {
        const char *Why;
        int Records;
        bool LongLines;
        const char *Said;
    } cases[] = {
        {"too much text", 12000, true, "bytes of text in 12002 lines, more than the 2097152 bytes"},
        {"too many lines", 17000, false, "more than 16384 lines"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Why);
        const QString tsv = FDir.filePath(QStringLiteral("large.tsv"));
        QByteArray listing = ShuffledListing(c.Records);
        if (!c.LongLines)
            listing.replace("/a/longer/path/to/the/page", "");
        fixtures::WriteFile(tsv, listing);
        const QByteArray before = fixtures::ReadFile(FFile);
        const QMap<QString, QString> low{{QStringLiteral("NEVARO_HISTORY_BUDGET"), QStringLiteral("2097152")}};
        const ProgramRun refused = RunWith(CliPath(), {QStringLiteral("import"), tsv, QStringLiteral("--out"), FFile}, low);
        EXPECT_EQ(refused.Status, 1);
        EXPECT_TRUE(refused.Err.contains(QStringLiteral("of Chrome would make a record stream that no load reads")))
            << refused.Err.toStdString();
        EXPECT_TRUE(refused.Err.contains(QLatin1String(c.Said))) << refused.Err.toStdString();
        EXPECT_EQ(fixtures::ReadFile(FFile), before);
        // Under the usual limits the same listing is imported, and reads back whole.
        QString out, err;
        const QString imported = FDir.filePath(QStringLiteral("large.qvd"));
        ASSERT_EQ(Cli({QStringLiteral("import"), tsv, QStringLiteral("--out"), imported}, &out, &err), 0) << err.toStdString();
        ASSERT_EQ(Cli({QStringLiteral("dump"), imported}, &out, &err), 0) << err.toStdString();
        EXPECT_EQ(DataLines(out).size(), c.Records + 2);
    }
}

// Status 1 means that the work failed on a file, status 2 that the command line was wrong. Either
// way the reason goes to stderr after the program's name.
TEST_F(CliHistory, FailuresAndUsage)
{
    const QString text = FDir.filePath(QStringLiteral("text.qvd"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no compound file");
    }
    // Without its last sector the header still looks right, but the file does not open.
    const QString cut = FDir.filePath(QStringLiteral("cut.qvd"));
    {
        QFile in(FFile);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray whole = in.readAll();
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(whole.left(whole.size() - 512));
    }
    const QString badTsv = FDir.filePath(QStringLiteral("bad.tsv"));
    {
        QFile f(badTsv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("browser\tvisit_count\tfirst_visited\tlast_visited\ttitle\turl\tid\nChrome\tnot a number\t\t\t\t\t\n");
    }
    const QString missing = FDir.filePath(QStringLiteral("missing.qvd"));
    struct Case {
        QStringList Args;
        int Status;
        const char *Message;  // part of the message on stderr
    };
    // One bad file among several fails the whole dump. The import of bad.tsv without --out gives 2
    // and not 1, so the arguments are checked before the listing is read.
    const Case cases[] = {
        {{"info", missing}, 1, "no such file"},
        {{"info", text}, 1, "not a history file"},
        {{"info", cut}, 1, "corrupt"},
        {{"dump", missing}, 1, "no such file"},
        {{"dump", FFile, text}, 1, "not a history file"},
        {{"dump", cut}, 1, "corrupt"},
        {{"import", badTsv, "--out", FDir.filePath(QStringLiteral("x.qvd"))}, 1, "bad.tsv:2:"},
        {{"import", missing + ".tsv", "--out", FDir.filePath(QStringLiteral("x.qvd"))}, 1, "no such file"},
        {{"info"}, 2, "one history file"},
        {{"info", FFile, FFile}, 2, "one history file"},
        {{"info", FFile, "--brief"}, 2, "unknown option"},
        {{"dump"}, 2, "one or more"},
        {{"dump", FFile, "--format", "xml"}, 2, "--format"},
        {{"dump", FFile, "--format"}, 2, "--format"},
        {{"dump", FFile, "--browser", "12"}, 2, "--browser"},
        {{"dump", FFile, "--browser", "Netscape"}, 2, "--browser"},
        {{"dump", FFile, "--search"}, 2, "--search"},
        {{"import", badTsv}, 2, "--out"},
        {{"import", "--out", FDir.filePath(QStringLiteral("x.qvd"))}, 2, "one listing"},
    };
    for (const Case &c : cases) {
        QString out, err;
        EXPECT_EQ(Cli(c.Args, &out, &err), c.Status) << c.Args.join(' ').toStdString();
        EXPECT_TRUE(err.contains(QLatin1String(c.Message))) << c.Args.join(' ').toStdString() << ": " << err.toStdString();
        EXPECT_TRUE(err.startsWith(QLatin1String("nevaro-cli: "))) << err.toStdString();
    }
    // Several cases above name x.qvd as their output, and none of them may leave it behind, not
    // even the import that failed in the middle of its listing.
    EXPECT_FALSE(QFile::exists(FDir.filePath(QStringLiteral("x.qvd"))));
    // A file held open by another holder.
    {
        // The holder lives in this process and the dump runs in another, so the conflict has to be
        // noticed across processes, even though the holder opened the file for reading.
        TStructuredStorage holder(nullptr, StgOpenStorage(FFile, STGM_OPEN_READ));
        QString out, err;
        EXPECT_EQ(Cli({QStringLiteral("dump"), FFile}, &out, &err), 1);
        EXPECT_TRUE(err.contains(QLatin1String("share violation"))) << err.toStdString();
    }
}

// A FIFO named like a history file is no compound file, and its open does not wait for a writer.
TEST_F(CliHistory, AFifoIsNotWaitedOn)
{
    const QString fifo = FDir.filePath(QStringLiteral("pipe.qvd"));
    ASSERT_EQ(RunProgram(QStringLiteral("mkfifo"), {fifo}), 0);
    for (const char *command : {"info", "dump"}) {
        QString out, err;
        EXPECT_EQ(RunProgram(CliPath(), {command, fifo}, &out, &err, 20000), 1) << command;
        EXPECT_TRUE(err.contains(QStringLiteral("not a history file"))) << err.toStdString();
    }
}

TEST_F(CliHistory, HelpThroughTheDispatcher)
{
    for (const char *command : {"info", "dump", "import"}) {
        QString out, err;
        // Help that was asked for is a success: status 0 and text on stdout, unlike the usage
        // errors with status 2 on stderr.
        EXPECT_EQ(Cli({QLatin1String(command), QStringLiteral("--help")}, &out, &err), 0) << command;
        EXPECT_TRUE(out.startsWith(QStringLiteral("Usage: nevaro-cli ") + QLatin1String(command))) << out.toStdString();
    }
    QString out;
    EXPECT_EQ(Cli({QStringLiteral("--help")}, &out), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("nevaro-cli import FILE.tsv --out FILE.qvd")));
    EXPECT_TRUE(out.contains(QStringLiteral("nevaro-cli info FILE.qvd")));
}

// A listing that cannot be written (here a full disk) fails the command instead of passing.
TEST_F(CliHistory, AListingThatCannotBeWrittenFails)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    QString out, err;
    // The arguments after the script become $0 and $1, so the paths need no shell quoting of their
    // own. With exec the shell is replaced by the program, so the status is the program's. Writes
    // to /dev/full fail with "no space left", while stderr still reaches the test.
    EXPECT_EQ(RunProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" dump \"$1\" >/dev/full"), CliPath(), FFile},
                         &out, &err),
              1);
    EXPECT_TRUE(err.startsWith(QLatin1String("nevaro-cli: cannot write the listing: "))) << err.toStdString();
}

// Records of the sample at 2023-03-15 03:00, 12:00, 12:00, 2023-03-16 18:00 (twice), 2023-03-17 00:00.
TEST_F(CliHistory, DumpSinceUntilIsTheViewersDateRange)
{
    struct Case { QStringList args; int lines; const char *why; };
    // The range includes its start and excludes its end, and a plain date as the end stands for
    // the following midnight. With --until 2023-03-16 the end is 2023-03-17 00:00, so the record
    // at exactly that moment is left out and the one-day case lists two.
    const Case cases[] = {
        {{"--since", "2023-03-16"}, 3, "a date starts at its midnight"},
        {{"--until", "2023-03-15"}, 3, "a date as the end takes that whole day"},
        {{"--since", "2023-03-15T12:00"}, 5, "a time is included as the start"},
        {{"--until", "2023-03-15T12:00"}, 1, "and excluded as the end"},
        {{"--since", "2023-03-16", "--until", "2023-03-16"}, 2, "one day"},
        {{"--since", "2023-03-17 00:00:00.000"}, 1, "a blank may stand for the T"},
    };
    for (const Case &c : cases) {
        QString out, err;
        ASSERT_EQ(Cli(QStringList({QStringLiteral("dump"), FFile}) + c.args, &out, &err), 0) << c.why << err.toStdString();
        EXPECT_EQ(DataLines(out).size(), c.lines) << c.why << "\n" << out.toStdString();
    }
    QString out, err;
    // A value that is no date, like a missing value, is a usage error and not an empty range.
    EXPECT_EQ(Cli({QStringLiteral("dump"), FFile, QStringLiteral("--since"), QStringLiteral("yesterday")}, &out, &err), 2);
    EXPECT_TRUE(err.contains(QStringLiteral("--since takes a date"))) << err.toStdString();
    EXPECT_EQ(Cli({QStringLiteral("dump"), FFile, QStringLiteral("--until")}, &out, &err), 2);
    ASSERT_EQ(Cli({QStringLiteral("dump"), QStringLiteral("--help")}, &out, &err), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("--since DATE"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("--until DATE")));
}

namespace {

// A file that is missing or cannot be opened gives empty bytes, the same as an empty file. Callers
// that must tell these apart check existence themselves.
QByteArray FileBytes(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs it. A failed open is recorded as a test failure but
// leaves this function alone, so the caller goes on.
void PutFileBytes(const QString &APath, const QByteArray &ABytes)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ABytes);
}

// What a case leaves for the write: the path to write to, and the file whose bytes must stay or
// change (the link's target for a link).
struct WriteTarget {
    // Left empty when the case could not be set up; WriteRulesTable then skips it.
    QString Path;
    QString Backing;
};

// One row of the table. Make fills a fresh folder and returns the target; it is a plain function
// pointer, so the lambdas in the table cannot capture anything. Refused holds for append and
// import alike.
struct WriteRuleCase {
    const char *Name;
    WriteTarget (*Make)(const QString &ADir);
    bool Refused;
    int ModeAfter;  // the permission bits afterwards when written, -1 for any
};

// For targets that are no links: the path written to is also the file whose bytes are compared.
WriteTarget InFolder(const QString &ADir, const char *AName)
{
    const QString p = ADir + QLatin1Char('/') + QLatin1String(AName);
    return {p, p};
}

// A compound file of another program: its streams, and a summary information with a title and
// an author, as a word processor or a spreadsheet with macros writes them.
WriteTarget OtherProgramsFile(const QString &ADir, const char *AName, const QStringList &AStreams)
{
    const WriteTarget t = InFolder(ADir, AName);
    TStructuredStorage root(nullptr, StgCreateDocfile(t.Path, STGM_CREATE_READWRITE));
    for (const QString &name : AStreams) {
        std::unique_ptr<TStorageStream> s(root.OpenStream(name, STGM_OPEN_READWRITE, true));
        s->Write(QByteArray(6000, 'd').constData(), 6000);
    }
    std::unique_ptr<TStoragePropertySet> set(root.OpenPropertySet(FMTID_SummaryInformation, STGM_OPEN_READWRITE, true));
    WritePropString(set->_IPropertyStorage(), 2, QStringLiteral("Quarterly report"));
    WritePropString(set->_IPropertyStorage(), 4, QStringLiteral("A. Author"));
    set->Commit();
    set.reset();
    root.Commit();
    return t;
}

// D/shared, world-writable and sticky as /tmp, and D/private beside it; gives the first.
QString SharedStickyFolder(const QString &ADir)
{
    const QString shared = ADir + QStringLiteral("/shared");
    QDir(ADir).mkdir(QStringLiteral("shared"));
    QDir(ADir).mkdir(QStringLiteral("private"));
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    return shared;
}

// l1.qvd -> l2.qvd -> ... -> lN.qvd -> real.qvd, a history file.
WriteTarget ChainOfLinks(const QString &ADir, int ALinks)
{
    WriteSample(ADir + QStringLiteral("/real.qvd"));
    QFile::link(QStringLiteral("real.qvd"), ADir + QStringLiteral("/l%1.qvd").arg(ALinks));
    for (int i = ALinks - 1; i >= 1; --i)
        QFile::link(QStringLiteral("l%1.qvd").arg(i + 1), ADir + QStringLiteral("/l%1.qvd").arg(i));
    return WriteTarget{ADir + QStringLiteral("/l1.qvd"), ADir + QStringLiteral("/real.qvd")};
}

const WriteRuleCase kWriteRuleCases[] = {
    {"Word-like document",
     [](const QString &D) { return OtherProgramsFile(D, "report.doc", {QStringLiteral("WordDocument"), QStringLiteral("1Table")}); },
     true, -1},
    {"macro-file-like document",
     [](const QString &D) {
         return OtherProgramsFile(D, "macros.xls", {QStringLiteral("Workbook"), QStringLiteral("_VBA_PROJECT_CUR\\VBA\\dir")});
     },
     true, -1},
    {"text file",
     [](const QString &D) {
         WriteTarget t = InFolder(D, "notes.txt");
         PutFileBytes(t.Path, "my notes\n");
         return t;
     },
     true, -1},
    {"history file with a damaged header field (bytes 45-48)",
     [](const QString &D) {
         WriteTarget t = InFolder(D, "h.qvd");
         WriteSample(t.Path);
         QByteArray b = FileBytes(t.Path);
         b[44] = char(0x7F);
         PutFileBytes(t.Path, b);
         return t;
     },
     true, -1},
    {"read-only history file",
     [](const QString &D) {
         WriteTarget t = InFolder(D, "h.qvd");
         WriteSample(t.Path);
         QFile::setPermissions(t.Path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
         return t;
     },
     true, -1},
    {"private history file keeps 0600",
     [](const QString &D) {
         WriteTarget t = InFolder(D, "h.qvd");
         WriteSample(t.Path);
         QFile::setPermissions(t.Path, QFile::ReadOwner | QFile::WriteOwner);
         return t;
     },
     false, 0600},
    {"group-readable history file keeps 0640",
     [](const QString &D) {
         WriteTarget t = InFolder(D, "h.qvd");
         WriteSample(t.Path);
         QFile::setPermissions(t.Path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
         return t;
     },
     false, 0640},
    {"new file in the user's own folder is 0600",
     [](const QString &D) { return InFolder(D, "new.qvd"); }, false, 0600},
    {"the user's own link is written through",
     [](const QString &D) {
         QDir(D).mkdir(QStringLiteral("real"));
         const QString target = D + QStringLiteral("/real/h.qvd");
         WriteSample(target);
         QFile::link(target, D + QStringLiteral("/link.qvd"));
         return WriteTarget{D + QStringLiteral("/link.qvd"), target};
     },
     false, -1},
    {"another user's dangling link in a shared sticky folder",
     [](const QString &D) {
         const QString shared = SharedStickyFolder(D);
         const QString target = D + QStringLiteral("/private/planted.qvd");
         const QString link = shared + QStringLiteral("/h.qvd");
         QFile::link(target, link);
         // Only the administrator can give a link to another user; others skip this case.
         if (::lchown(QFile::encodeName(link).constData(), 65534, 65534) != 0)
             return WriteTarget{};
         return WriteTarget{link, target};
     },
     true, -1},
    {"the user's own link to another user's link in a shared sticky folder (every hop obeys the rule)",
     [](const QString &D) {
         const QString shared = SharedStickyFolder(D);
         const QString target = D + QStringLiteral("/private/h.qvd");
         WriteSample(target);
         const QString planted = shared + QStringLiteral("/planted.qvd");
         QFile::link(target, planted);
         QFile::link(planted, D + QStringLiteral("/mine.qvd"));
         if (::lchown(QFile::encodeName(planted).constData(), 65534, 65534) != 0)
             return WriteTarget{};
         return WriteTarget{D + QStringLiteral("/mine.qvd"), target};
     },
     true, -1},
    {"a dangling chain of two links creates the file the last one names",
     [](const QString &D) {
         QFile::link(QStringLiteral("b.qvd"), D + QStringLiteral("/a.qvd"));
         QFile::link(QStringLiteral("nowhere.qvd"), D + QStringLiteral("/b.qvd"));
         return WriteTarget{D + QStringLiteral("/a.qvd"), D + QStringLiteral("/nowhere.qvd")};
     },
     false, 0600},
    {"a loop of two links",
     [](const QString &D) {
         QFile::link(QStringLiteral("b.qvd"), D + QStringLiteral("/a.qvd"));
         QFile::link(QStringLiteral("a.qvd"), D + QStringLiteral("/b.qvd"));
         return WriteTarget{D + QStringLiteral("/a.qvd"), D + QStringLiteral("/a.qvd")};
     },
     true, -1},
    {"a chain of 41 links", [](const QString &D) { return ChainOfLinks(D, 41); }, true, -1},
    {"a chain of 40 links is followed", [](const QString &D) { return ChainOfLinks(D, 40); }, false, -1},
    {"a link in a shared sticky folder whose owner owns the folder too",
     [](const QString &D) {
         const QString shared = SharedStickyFolder(D);
         const QString target = D + QStringLiteral("/private/h.qvd");
         WriteSample(target);
         const QString link = shared + QStringLiteral("/h.qvd");
         QFile::link(target, link);
         if (::lchown(QFile::encodeName(link).constData(), 65534, 65534) != 0 ||
             ::chown(QFile::encodeName(shared).constData(), 65534, 65534) != 0)
             return WriteTarget{};
         return WriteTarget{link, target};
     },
     false, -1},
};

} // namespace

// The same rules for an append (the desktop program's), a scan and an import.
// Another program's document holds no history: listing it as an empty one would report a
// failure as success.
TEST_F(CliHistory, DumpAndInfoRefuseAnotherProgramsDocument)
{
    const WriteTarget doc = OtherProgramsFile(FDir.path(), "report.doc", {QStringLiteral("WordDocument")});
    for (const char *command : {"dump", "info"}) {
        QString err;
        EXPECT_EQ(Cli({QLatin1String(command), doc.Path}, nullptr, &err), 1) << command;
        EXPECT_TRUE(err.contains(QStringLiteral("report.doc: not a history file (a compound file of another program)")))
            << command << ": " << err.toStdString();
    }
}

TEST_F(CliHistory, WriteRulesTable)
{
    const QString listing = FDir.filePath(QStringLiteral("listing.tsv"));
    PutFileBytes(listing, kListing);
    const QString home = FDir.filePath(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/.config"));
    for (const char *how : {"append", "import", "scan"}) {
        const bool viaImport = qstrcmp(how, "import") == 0, viaScan = qstrcmp(how, "scan") == 0;
        for (const WriteRuleCase &c : kWriteRuleCases) {
            QTemporaryDir dir;
            const WriteTarget t = c.Make(dir.path());
            const std::string name = std::string(c.Name) + " (" + how + ")";
            if (t.Path.isEmpty()) {
                std::cout << "skipped, needs the administrator: " << name << '\n';
                continue;
            }
            const bool existed = QFileInfo::exists(t.Backing);
            const QByteArray before = FileBytes(t.Backing);
            bool refused = false;
            QString err;
            if (viaImport) {
                refused = Cli({QStringLiteral("import"), listing, QStringLiteral("--out"), t.Path}, nullptr, &err) != 0;
            } else if (viaScan) {
                refused = Cli({QStringLiteral("scan"), QStringLiteral("--profile"), home, QStringLiteral("--out"), t.Path},
                              nullptr, &err) != 0;
            } else {
                TestBrowser b(bidOpera);
                b.AddRecord(Rec(1, 0, 45010, QStringLiteral("t"), QStringLiteral("https://appended.example/")));
                bool header = true;
                try {
                    b.AppendToStorage(t.Path, header, 1, QString(), ZCodeStream, ZDecodeStream);
                } catch (const std::exception &e) {
                    refused = true;
                    err = QString::fromUtf8(e.what());
                }
            }
            EXPECT_EQ(refused, c.Refused) << name << ": " << err.toStdString();
            if (c.Refused) {
                EXPECT_EQ(QFileInfo::exists(t.Backing), existed) << name;
                EXPECT_EQ(FileBytes(t.Backing), before) << name;
                EXPECT_TRUE(err.contains(QFileInfo(t.Path).fileName()) || err.contains(QFileInfo(t.Backing).fileName()))
                    << name << ": " << err.toStdString();
                EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden), QStringList())
                    << name;
                continue;
            }
            EXPECT_TRUE(StgIsStorageFile(t.Backing)) << name;
            EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden), QStringList())
                << name;
            EXPECT_NE(FileBytes(t.Backing), before) << name;
            if (t.Path != t.Backing) {
                EXPECT_TRUE(QFileInfo(t.Path).isSymLink()) << name;
            }
            if (c.ModeAfter >= 0) {
                struct stat st {};
                ASSERT_EQ(::stat(QFile::encodeName(t.Backing).constData(), &st), 0);
                EXPECT_EQ(int(st.st_mode & 0777), c.ModeAfter) << name;
            }
        }
    }
}

TEST_F(CliHistory, DumpListsWhatItCanReadOfADamagedStream)
{
    // A Chrome stream of 2000 lines, coded, then cut in its second half: the lines before the
    // cut are listed, the stream is named on stderr, and the status is 3.
    const QString file = FDir.filePath(QStringLiteral("damaged.qvd"));
    SaveChromeAndOneFirefox(file, 2000, 45000, QStringLiteral("page"), QStringLiteral("c.example"));
    {
        QByteArray coded;
        {
            TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
            std::unique_ptr<TStorageStream> s(root.OpenStream(QStringLiteral("Chrome\\History"), STGM_OPEN_READ, false));
            coded = s->readAll();
        }
        ASSERT_GT(coded.size(), 2000);
        coded.truncate(coded.size() * 2 / 3);
        TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READWRITE));
        root.DeleteElement(QStringLiteral("Chrome"));
        std::unique_ptr<TStorageStream> s(root.OpenStream(QStringLiteral("Chrome\\History"), STGM_OPEN_READWRITE, true));
        s->Write(coded.constData(), coded.size());
        s.reset();
        root.Commit();
    }
    QString out, err;
    EXPECT_EQ(Cli({QStringLiteral("dump"), file}, &out, &err), 3);
    EXPECT_TRUE(err.contains(QStringLiteral("Chrome"))) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("https://f.example/")));
    const int chromeLines = int(out.count(QStringLiteral("https://c.example/")));
    EXPECT_GT(chromeLines, 0);
    EXPECT_LT(chromeLines, 2000);
    // No garbage: every Chrome line listed is one that was stored.
    for (const QString &line : DataLines(out))
        if (line.startsWith(QLatin1String("Chrome"))) {
            EXPECT_TRUE(line.contains(QStringLiteral("\tpage "))) << line.toStdString();
        }

    // An append refuses the damaged browser's storage and writes the others.
    const QByteArray before = [&] {
        TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
        std::unique_ptr<TStorageStream> s(root.OpenStream(QStringLiteral("Chrome\\History"), STGM_OPEN_READ, false));
        return s->readAll();
    }();
    TestBrowser chrome(bidChrome);
    chrome.AddRecord(Rec(1, 0, 46000, QStringLiteral("n"), QStringLiteral("https://c.example/new")));
    bool header = true;
    EXPECT_THROW(chrome.AppendToStorage(file, header, 1, QString(), ZCodeStream, ZDecodeStream), EStorageRefused);
    TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
    std::unique_ptr<TStorageStream> s(root.OpenStream(QStringLiteral("Chrome\\History"), STGM_OPEN_READ, false));
    EXPECT_EQ(s->readAll(), before);
}

namespace {

// A Linux home holding the Chrome fixture, for scans with --profile.
QString HomeWithChrome(const QString &ADir, const QString &AChrome)
{
    const QString home = ADir + QStringLiteral("/home");
    const QString history = home + QStringLiteral("/.config/google-chrome/Default/History");
    QDir().mkpath(QFileInfo(history).path());
    QFile::copy(AChrome, history);
    return home;
}

// The offset of the directory entry of the stream "History" whose size field is ASize, or -1.
qsizetype HistoryEntryOfSize(const QByteArray &AFile, uint32_t ASize)
{
    const QByteArray name = QByteArray("H\0i\0s\0t\0o\0r\0y\0\0\0", 16);
    for (qsizetype at = 512; at + 128 <= AFile.size(); at += 128) {
        const auto *e = reinterpret_cast<const uint8_t *>(AFile.constData() + at);
        const uint32_t size = uint32_t(e[0x78]) | uint32_t(e[0x79]) << 8 | uint32_t(e[0x7A]) << 16 | uint32_t(e[0x7B]) << 24;
        if (AFile.mid(at, 16) == name && e[0x42] == 2 && size == ASize)
            return at;
    }
    return -1;
}

void PutSize(QByteArray &AFile, qsizetype AEntry, uint32_t ASize)
{
    for (int k = 0; k < 4; ++k)
        AFile[AEntry + 0x78 + k] = char((ASize >> (8 * k)) & 0xFF);
}

} // namespace

// Issue 24's rule: a scan with nothing new neither rewrites a stream nor the header.
TEST_F(CliHistory, ASecondScanWithNothingNewLeavesTheFileByteIdentical)
{
    NEVARO_FIXTURE_OR_SKIP(chrome, "chrome/History");
    const QString home = HomeWithChrome(FDir.path(), chrome);
    const QString file = FDir.filePath(QStringLiteral("scanned.qvd"));
    const QStringList scan{QStringLiteral("scan"), QStringLiteral("--profile"), home, QStringLiteral("--out"), file};
    QString out, err;
    ASSERT_EQ(Cli(scan, &out, &err), 0) << err.toStdString();
    ASSERT_TRUE(out.contains(QStringLiteral("Google Chrome: 55"))) << out.toStdString();
    const QByteArray first = FileBytes(file);
    ASSERT_EQ(Cli(scan, &out, &err), 0) << err.toStdString();
    EXPECT_EQ(FileBytes(file), first);
    ASSERT_EQ(Cli(scan, &out, &err), 0) << err.toStdString();
    EXPECT_EQ(FileBytes(file), first);
}

// A Chrome entry that claims 300 MB is a damaged stream, not an absent one: dump names it and
// exits 3; a scan appends the others, exits 3 and carries the 3,000 stored records over as they
// were (putting the size back gives them all).
TEST_F(CliHistory, AStreamTheDirectoryCannotGiveIsDamageAndIsKept)
{
    NEVARO_FIXTURE_OR_SKIP(chrome, "chrome/History");
    const QString file = FDir.filePath(QStringLiteral("claims.qvd"));
    SaveChromeAndOneFirefox(file, 3000, 40000, QStringLiteral("old"), QStringLiteral("old.example"));
    const uint32_t realSize = [&] {
        TStructuredStorage root(nullptr, StgOpenStorage(file, STGM_OPEN_READ));
        std::unique_ptr<TStorageStream> s(root.OpenStream(QStringLiteral("Chrome\\History"), STGM_OPEN_READ, false));
        return uint32_t(s->size());
    }();
    QByteArray bytes = FileBytes(file);
    const qsizetype entry = HistoryEntryOfSize(bytes, realSize);
    ASSERT_GE(entry, 0);
    PutSize(bytes, entry, 300u << 20);
    PutFileBytes(file, bytes);

    QString out, err;
    EXPECT_EQ(Cli({QStringLiteral("dump"), file}, &out, &err), 3);
    EXPECT_TRUE(err.contains(QStringLiteral("Chrome history stored in"))) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("https://f.example/")));
    EXPECT_FALSE(out.contains(QStringLiteral("https://old.example/")));

    const QString home = HomeWithChrome(FDir.path(), chrome);
    EXPECT_EQ(Cli({QStringLiteral("scan"), QStringLiteral("--profile"), home, QStringLiteral("--out"), file}, &out, &err), 3);
    EXPECT_TRUE(err.contains(QStringLiteral("Chrome history stored in"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("not appended to"))) << err.toStdString();

    bytes = FileBytes(file);
    const qsizetype kept = HistoryEntryOfSize(bytes, 300u << 20);
    ASSERT_GE(kept, 0);
    PutSize(bytes, kept, realSize);
    PutFileBytes(file, bytes);
    ASSERT_EQ(Cli({QStringLiteral("dump"), file, QStringLiteral("--browser"), QStringLiteral("Chrome")}, &out, &err), 0)
        << err.toStdString();
    EXPECT_EQ(out.count(QStringLiteral("https://old.example/")), 3000);
}

// A target that cannot be written is named with the reason, by scan as by import.
TEST_F(CliHistory, ATargetThatCannotBeWrittenIsNamedWithTheReason)
{
    const QString listing = FDir.filePath(QStringLiteral("listing.tsv"));
    PutFileBytes(listing, kListing);
    const QString home = FDir.filePath(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/.config"));
    const QString folder = FDir.filePath(QStringLiteral("folder.qvd"));
    QDir().mkpath(folder);
    const QString fifo = FDir.filePath(QStringLiteral("fifo.qvd"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString readOnly = FDir.filePath(QStringLiteral("read-only.qvd"));
    WriteSample(readOnly);
    QFile::setPermissions(readOnly, QFile::ReadOwner);
    const struct {
        QString Path;
        const char *Reason;
    } cases[] = {
        {folder, "it is a folder"},
        {fifo, "it is a FIFO"},
        {QStringLiteral("/dev/null"), "it is a device"},
        {readOnly, "it is read-only"},
    };
    for (const auto &c : cases) {
        for (const bool viaScan : {false, true}) {
            QString err;
            const QStringList args = viaScan ? QStringList{QStringLiteral("scan"), QStringLiteral("--profile"), home,
                                                           QStringLiteral("--out"), c.Path}
                                             : QStringList{QStringLiteral("import"), listing, QStringLiteral("--out"), c.Path};
            EXPECT_EQ(Cli(args, nullptr, &err), 1) << c.Reason;
            EXPECT_TRUE(err.contains(QFileInfo(c.Path).fileName())) << err.toStdString();
            EXPECT_TRUE(err.contains(QLatin1String(c.Reason))) << err.toStdString();
        }
    }
}

// Under a file-size limit the write fails with a message instead of SIGXFSZ killing the
// program: exit 1, the file as it was, no temporary file left.
TEST_F(CliHistory, AFileSizeLimitIsAFailureWithAMessage)
{
    const QString home = FDir.filePath(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/.config"));
    const QString file = FDir.filePath(QStringLiteral("large.qvd"));
    {
        // Addresses that do not compress, so that the file is larger than the limit.
        TestBrowser chrome(bidChrome);
        uint64_t x = 88172645463325252ULL;
        for (int i = 0; i < 3000; ++i) {
            QString token;
            for (int k = 0; k < 4; ++k) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                token += QString::number(x, 36);
            }
            chrome.AddRecord(Rec(1, 0, 40000 + i / 100.0, QStringLiteral("page %1").arg(i),
                                 QStringLiteral("https://c.example/%1").arg(token)));
        }
        bool header = true;
        chrome.SaveToStorage(file, header, 1, QString(), ZCodeStream);
    }
    const QByteArray before = FileBytes(file);
    ASSERT_GT(before.size(), 64 * 1024);
    const QString command = QStringLiteral("ulimit -f 64; exec \"$0\" scan --profile \"$1\" --out \"$2\"");
    const ProgramRun run = RunWith(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command, CliPath(), home, file});
    EXPECT_EQ(run.Status, 1) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("limit of file size"))) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(file)) << run.Err.toStdString();
    EXPECT_EQ(FileBytes(file), before);
    EXPECT_EQ(QDir(FDir.path()).entryList({QStringLiteral(".large.qvd.*")}, QDir::Files | QDir::Hidden), QStringList());
}

// A reader waits for a writer's lock as a writer does: dump and info under a lock held for two
// seconds by another process succeed. The holder says when it holds the lock through its output.
TEST_F(CliHistory, ReadersWaitForAWritersLock)
{
    const QString holder = QStringLiteral(
        "import fcntl, sys, time\n"
        "f = open(sys.argv[1], 'rb')\n"
        "fcntl.flock(f, fcntl.LOCK_EX)\n"
        "print('locked', flush=True)\n"
        "time.sleep(2)\n");
    for (const char *command : {"dump", "info"}) {
        QProcess lock;
        lock.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), holder, FFile});
        ASSERT_TRUE(lock.waitForReadyRead(30000)) << command;
        ASSERT_EQ(lock.readLine().trimmed(), QByteArray("locked")) << command;
        QString out, err;
        EXPECT_EQ(Cli({QLatin1String(command), FFile}, &out, &err), 0) << command << ": " << err.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("https://news.example/")) || out.contains(QStringLiteral("cli test")))
            << command << ": " << out.toStdString();
        lock.waitForFinished(30000);
    }
}
