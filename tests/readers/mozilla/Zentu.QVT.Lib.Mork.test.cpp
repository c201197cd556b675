#include "readers/mozilla/Zentu.QVT.Lib.Mork.h"
#include "tests/HistoryFixtures.h"
#include <QTemporaryDir>

using namespace fixtures;

namespace {
// Parses one history.dat made of AText; the records come back sorted.
struct Parsed {
    QTemporaryDir Dir;
    TQVT_Mork Reader{nullptr};
    explicit Parsed(const QByteArray &AText)
    {
        const QString file = Dir.path() + QStringLiteral("/history.dat");
        WriteFile(file, AText);
        Reader.LoadFromFile(file);
    }
    int Count() const { return Reader.RecordCount(); }
    const TURLRecord &At(int AIndex) const { return Reader.RecordAt(AIndex); }
};

// The reader can be put into the loaded state as a history file would put it.
class LoadedMork : public TQVT_Mork {
public:
    using TQVT_Mork::TQVT_Mork;
    void SetLive(bool AValue) { FLiveData = AValue; }
};

// PRTime 1183456789000000 is 1183456789 s = 13697 days + 35989 s after 1970-01-01:
// 2007-07-03 09:59:49 UTC.
} // namespace

TEST(Mork, Identity)
{
    TQVT_Mork reader(nullptr);
    EXPECT_EQ(reader.BrowserID(), bidFirefox);
    EXPECT_EQ(reader.StorageFolder(), QStringLiteral("Firefox"));
}

// The date is PRTime, UTC: local time (summer time included) by default, UTC when asked. The title
// is the Name column's UTF-16, its bytes escaped as $XX where they are not printable.
TEST(Mork, FirefoxRowWithAtomTitleAndDate)
{
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const QByteArray text = MorkFile("<(80=LE)(B1=https://www.mozilla.org/)(B2=M$00o$00z$00i$00l$00l$00a$00 $00$11$045$04B$04)>\n"
                                     "{1:^80 {(k^81:c)(s=9)[1(^BA^80)]}\n"
                                     "  [-A8(^82^B1)(^84=1183456789000000)(^86=3)(^87^B2)]}\n");
    for (const bool local : {true, false}) {
        QTemporaryDir dir;
        WriteFile(dir.path() + QStringLiteral("/history.dat"), text);
        TQVT_Mork reader(nullptr);
        reader.SetConvertTimeToLocal(local);
        reader.LoadFromFile(dir.path() + QStringLiteral("/history.dat"));
        ASSERT_EQ(reader.RecordCount(), 1);
        const TURLRecord &r = reader.RecordAt(0);
        EXPECT_EQ(r._ID, QStringLiteral("A8"));
        EXPECT_EQ(r.URL, QStringLiteral("https://www.mozilla.org/"));
        EXPECT_EQ(r.VisitCount, 3u);
        EXPECT_EQ(r.FirstVisited, 0.0);
        EXPECT_EQ(r.Title, QStringLiteral("Mozilla Бет"));
        EXPECT_EQ(r.Browser, bidFirefox);
        EXPECT_EQ(FormatDateTime(r.LastVisited), local ? QStringLiteral("2007-07-03 11:59:49.000") : QStringLiteral("2007-07-03 09:59:49.000"));
        EXPECT_EQ(r._TimeKind, local ? TTimeKind::Local : TTimeKind::Utc);
    }
}

// Titles of either byte order (the meta row's ByteOrder cell says which), and a title written
// without escapes, as it stands.
TEST(Mork, TitleForms)
{
    const struct {
        const char *Meta;
        const char *Title;
        const char *Expected;
    } cases[] = {
        {"LE", "A$00b$00", "Ab"},
        {"BE", "$00A$00b", "Ab"},
        {"LE", "Plain title", "Plain title"},
        {"LE", "ab$00", "ab$00"},
        {"LE", "$FC$00", "\u00FC"},
    };
    for (const auto &c : cases) {
        Parsed p(MorkFile(QByteArray("{1:^80 {(k^81:c)(s=9)[1(^BA=") + c.Meta + ")]}[A1(^82=https://a/)(^87=" + c.Title + ")]"));
        ASSERT_EQ(p.Count(), 1) << c.Title;
        EXPECT_EQ(p.At(0).Title, QString::fromUtf8(c.Expected)) << c.Title;
    }
}

TEST(Mork, StandardTimeBiasByZone)
{
    struct {
        const char *Zone;
        int Bias;
    } cases[] = {{"UTC0", 0}, {"XXX-1", -60}, {"EST5EDT,M3.2.0,M11.1.0", 300}, {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600},
                 {"XXX-5:30", -330}};
    for (const auto &c : cases) {
        ScopedTimeZone zone(c.Zone);
        EXPECT_EQ(CurrentStandardTimeBias(), c.Bias) << c.Zone;
    }
}

struct FirstLineCase {
    const char *FirstLine;
    int Records;
};

TEST(Mork, FirstLineMarker)
{
    const FirstLineCase cases[] = {
        {"// <!-- <mdb:mork:z v=\"1.4\"/> -->", 1},
        {"   <!-- <mdb:mork:z v=\"1.4\"/>", 1},
        {"garbage before <!-- <mdb:mork:z v=\"1.4\"/> and after", 1},
        {"// <mdb:mork:z v=\"1.4\"/>", 0},
        {"// <!-- <mdb:mork:z v=\"1.5\"/> -->", 0},
        {"", 0},
    };
    for (const FirstLineCase &c : cases) {
        QByteArray text = MorkFile("<(B1=https://a/)>[A1(^82^B1)(^86=1)]");
        text = QByteArray(c.FirstLine) + text.mid(text.indexOf('\n'));
        Parsed p(text);
        EXPECT_EQ(p.Count(), c.Records) << c.FirstLine;
    }
}

TEST(Mork, ShortAndEmptyFiles)
{
    const char *texts[] = {"", "// <!-- <mdb:mork:z v=\"1.4\"/> -->", "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n",
                           "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n< <(a=c)>", "\x00\x01\x02"};
    for (const char *text : texts) {
        Parsed p{QByteArray(text)};
        EXPECT_EQ(p.Count(), 0) << text;
        EXPECT_FALSE(p.Reader.DataAvailable());
    }
}

// One body per case: how many records it gives and, when it gives one, its id, URL and count.
struct BodyCase {
    const char *Name;
    const char *Body;
    int Records;
    const char *ID;
    const char *URL;
    uint32_t Visits;
};

TEST(Mork, BodyCases)
{
    const BodyCase cases[] = {
        {"later atom definition wins", "<(B1=https://old/)><(B1=https://new/)>[A1(^82^B1)(^86=2)]", 1, "A1", "https://new/", 2},
        {"escaped parenthesis in an atom", "<(B1=https://a/\\)b)>[A1(^82^B1)(^86=2)]", 1, "A1", "https://a/)b", 2},
        {"escaped parenthesis in a literal", "[A1(^82=https://a/\\)b)(^86=2)]", 1, "A1", "https://a/)b", 2},
        {"line continuation", "[A1(^82=https://a/\\\n  long/)(^86=2)]", 1, "A1", "https://a/long/", 2},
        {"one cell gives no record", "[A1(^82=https://a/)]", 0, "", "", 0},
        {"undefined atom", "[A1(^82^ZZ)(^86=2)]", 1, "A1", "!!!! ERROR !!!!", 2},
        {"unknown column still counts as a cell", "[A1(^82=https://a/)(^99=z)]", 1, "A1", "https://a/", 0},
        {"count that does not parse", "[A1(^82=https://a/)(^86=many)]", 1, "A1", "https://a/", 0},
        {"dollar escapes stay", "[A1(^82=https://a/$20b)(^86=1)]", 1, "A1", "https://a/$20b", 1},
        {"cut row marker", "[-B7(^82=https://a/)(^86=4)]", 1, "B7", "https://a/", 4},
        {"cell without caret stops the parse", "[A1(^82=https://a/)(^86=1)][A2(82=https://b/)(^86=1)][A3(^82=x)(^86=1)]",
         1, "A1", "https://a/", 1},
        {"unterminated cell", "[A1(^82=https://a/)(^86=1)][A2(^82=https://b/", 1, "A1", "https://a/", 1},
        {"unterminated row", "[A1(^82=https://a/)(^86=1)][A2(^82=https://b/)(^86=1)", 1, "A1", "https://a/", 1},
        {"missing cells read empty", "[A1(^82=https://a/)(^86=5)][A2(^84=1)(^85=2)]", 2, "", "", 0},
    };
    for (const BodyCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Parsed p(MorkFile(c.Body));
        ASSERT_EQ(p.Count(), c.Records);
        if (c.Records == 1) {
            EXPECT_EQ(p.At(0)._ID, QString::fromUtf8(c.ID));
            EXPECT_EQ(p.At(0).URL, QString::fromUtf8(c.URL));
            EXPECT_EQ(p.At(0).VisitCount, c.Visits);
        }
    }
}

// A second row lacking a cell does not inherit the first row's value.
TEST(Mork, CellsDoNotCarryOverBetweenRows)
{
    ScopedTimeZone zone("UTC0");
    Parsed p(MorkFile("[A1(^82=https://a/)(^86=5)(^84=2000000)][A2(^84=1000000)(^85=3000000)]"));
    ASSERT_EQ(p.Count(), 2);
    // Sorted by the visit: A2 (1 s) before A1 (2 s).
    EXPECT_EQ(p.At(0)._ID, QStringLiteral("A2"));
    EXPECT_EQ(p.At(0).URL, QString());
    EXPECT_EQ(p.At(0).VisitCount, 0u);
    EXPECT_EQ(FormatDateTime(p.At(0).FirstVisited), QStringLiteral("1970-01-01 00:00:03.000"));
    EXPECT_EQ(p.At(1).URL, QStringLiteral("https://a/"));
    EXPECT_EQ(p.At(1).VisitCount, 5u);
}

TEST(Mork, DateDigitsOnly)
{
    ScopedTimeZone zone("UTC0");
    struct {
        const char *Cell;
        const char *Date;
    } cases[] = {
        {"12-34", "1970-01-01 00:00:00.001"},  // read as 1234 us
        {"1183456789000000", "2007-07-03 09:59:49.000"},
        {" 1183456789 000000 ", "2007-07-03 09:59:49.000"},
        {"abc", ""},  // no digit: not set
        {"", ""},
    };
    for (const auto &c : cases) {
        Parsed p(MorkFile(QByteArray("[A1(^82=https://a/)(^84=") + c.Cell + ")(^85=" + c.Cell + ")]"));
        ASSERT_EQ(p.Count(), 1) << c.Cell;
        EXPECT_EQ(FormatDateTime(p.At(0).LastVisited), QLatin1String(c.Date)) << c.Cell;
        EXPECT_EQ(FormatDateTime(p.At(0).FirstVisited), QLatin1String(c.Date)) << c.Cell;
    }
    // Far too many digits: no time rather than an infinite one.
    Parsed huge(MorkFile("[A1(^82=https://a/)(^84=" + QByteArray(400, '9') + ")]"));
    ASSERT_EQ(huge.Count(), 1);
    EXPECT_EQ(huge.At(0).LastVisited, 0.0);
}

// A count beyond the present year from 1970 is read from 1601, as the Mozilla readers do: such
// times lie before 1899, where a later moment is a smaller TDateTime, and still sort in order.
TEST(Mork, TimesBefore1899SortInOrder)
{
    ScopedTimeZone zone("UTC0");
    Parsed p(MorkFile("[A2(^82=https://b/)(^84=2840000000020000)][A1(^82=https://a/)(^84=2840000000000000)]"));
    ASSERT_EQ(p.Count(), 2);
    EXPECT_EQ(p.At(0).URL, QStringLiteral("https://a/"));
    EXPECT_EQ(FormatDateTime(p.At(0).LastVisited).left(4), QStringLiteral("1690"));
    EXPECT_LT(FormatDateTime(p.At(0).LastVisited), FormatDateTime(p.At(1).LastVisited));
}

TEST(Mork, ColumnPhaseMustBeEntries)
{
    const char *heads[] = {
        "< <(a=c)>\n x(82=URL)(86=VisitCount)>\n",   // junk before an entry
        "< <(a=c)>\n(82=URL)(86=VisitCount)\n",      // never closed
        "< <(a=c)>\n(82=URL) (86=VisitCount)>\n",    // a blank between entries
    };
    for (const char *head : heads) {
        Parsed p(QByteArray("// <!-- <mdb:mork:z v=\"1.4\"/> -->\n") + head + "[A1(^82=https://a/)(^86=1)]");
        EXPECT_EQ(p.Count(), 0) << head;
    }
}

// The file is read in the ANSI code page (Windows-1252 here).
TEST(Mork, AnsiCodePageText)
{
    Parsed p(MorkFile("[A1(^82=https://m\xFCller.example/)(^86=1)]"));
    ASSERT_EQ(p.Count(), 1);
    EXPECT_EQ(p.At(0).URL, QStringLiteral("https://müller.example/"));
}

TEST(Mork, LoadFromFileTakesEachLineAsAFile)
{
    QTemporaryDir dir;
    const QString a = dir.path() + QStringLiteral("/a.dat"), b = dir.path() + QStringLiteral("/b.dat");
    WriteFile(a, MorkFile("[A1(^82=https://a/)(^84=1000000)]"));
    WriteFile(b, MorkFile("[B1(^82=https://b/)(^84=2000000)]"));
    TQVT_Mork reader(nullptr);
    reader.LoadFromFile(a + QStringLiteral("\r\n") + b);
    EXPECT_EQ(reader.Files(), (QStringList{a, b}));
    ASSERT_EQ(reader.RecordCount(), 2);
    EXPECT_TRUE(reader.DataAvailable());
    // RefreshData appends; a FIFO is not opened (no hang) and a missing file gives nothing.
    const QString fifo = dir.path() + QStringLiteral("/fifo.dat");
    ASSERT_EQ(RunProgram(QStringLiteral("mkfifo"), {fifo}), 0);
    reader.SetFiles({a, fifo, dir.path() + QStringLiteral("/missing.dat")});
    reader.RefreshData();
    EXPECT_EQ(reader.RecordCount(), 3);
}

TEST(Mork, ScanFilesLinuxProfilesAndKeepsRecords)
{
    ScopedHome home;
    const QString own = home.Path(QStringLiteral(".mozilla/firefox/"));
    WriteFile(own + QStringLiteral("profiles.ini"), "[Profile0]\nPath=one\n[Profile1]\nPath=two\n[Profile2]\nPath=three\n");
    WriteFile(own + QStringLiteral("one/history.dat"), "x");
    WriteFile(own + QStringLiteral("three/history.dat"), "x");
    TQVT_Mork reader(nullptr);
    TURLRecord r;
    reader.AddRecord(r);
    reader.ScanFiles();
    EXPECT_EQ(reader.Files(), (QStringList{own + QStringLiteral("one/history.dat"), own + QStringLiteral("three/history.dat")}));
    EXPECT_EQ(reader.RecordCount(), 1);
}

// In the Windows layout every path is relative to the Mozilla\Firefox folder, a drive letter too.
TEST(Mork, ScanFilesWindowsLayout)
{
    QTemporaryDir base;
    const QString firefox = base.path() + QStringLiteral("/Mozilla/Firefox/");
    WriteFile(firefox + QStringLiteral("profiles.ini"), "[Profile0]\nPath=Profiles/a\n[Profile1]\nPath=C:\\b\n");
    WriteFile(firefox + QStringLiteral("Profiles/a/history.dat"), "x");
    WriteFile(firefox + QStringLiteral("C:/b/history.dat"), "x");
    TQVT_Mork reader(nullptr);
    reader.ScanFiles(base.path());
    EXPECT_EQ(reader.Files(), (QStringList{firefox + QStringLiteral("Profiles/a/history.dat"),
                                           firefox + QStringLiteral("C:/b/history.dat")}));
}

TEST(Mork, ScanFilesDoesNothingWhenLoaded)
{
    ScopedHome home;
    WriteFile(home.Path(QStringLiteral(".mozilla/firefox/profiles.ini")), "[Profile0]\nPath=one\n");
    WriteFile(home.Path(QStringLiteral(".mozilla/firefox/one/history.dat")), "x");
    LoadedMork reader(nullptr);
    reader.SetFiles({QStringLiteral("/kept")});
    reader.SetLive(false);
    reader.ScanFiles();
    EXPECT_EQ(reader.Files(), QStringList{QStringLiteral("/kept")});
}
