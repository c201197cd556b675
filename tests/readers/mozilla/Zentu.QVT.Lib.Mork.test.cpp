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
constexpr double kDay2007 = 25569.0 + 1183456789.0 / 86400.0;
} // namespace

TEST(Mork, Identity)
{
    TQVT_Mork reader(nullptr);
    EXPECT_EQ(reader.BrowserID(), bidFirefox);
    EXPECT_EQ(reader.StorageFolder(), QStringLiteral("Firefox"));
}

// The date is local standard time: in a zone of UTC+1 with summer time, a July date is shifted by
// one hour, not two.
TEST(Mork, FirefoxRowWithAtomAndStandardTimeDate)
{
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(TQVT_Mork::StandardTimeBias(), -60);
    Parsed p(MorkFile("<(80=LE)(B1=https://www.mozilla.org/)(B2=Mozilla)>\n"
                      "{1:^80 {(k^81:c)(s=9)[1(^BA=LE)]}\n"
                      "  [-A8(^82^B1)(^84=1183456789000000)(^86=3)]}\n"));
    ASSERT_EQ(p.Count(), 1);
    const TURLRecord &r = p.At(0);
    EXPECT_EQ(r._ID, QStringLiteral("A8"));
    EXPECT_EQ(r.URL, QStringLiteral("https://www.mozilla.org/"));
    EXPECT_EQ(r.VisitCount, 3u);
    EXPECT_EQ(r.FirstVisited, 0.0);
    EXPECT_EQ(r.Title, QString());
    EXPECT_EQ(r.Browser, bidFirefox);
    EXPECT_DOUBLE_EQ(r.LastVisited, kDay2007 + 60.0 / 1440.0);
    EXPECT_NEAR(r.LastVisited, Dt(2007, 7, 3, 10, 59, 49), 1e-8);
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
        EXPECT_EQ(TQVT_Mork::StandardTimeBias(), c.Bias) << c.Zone;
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
    EXPECT_DOUBLE_EQ(p.At(0).FirstVisited, 25569.0 + 3.0 / 86400.0);
    EXPECT_EQ(p.At(1).URL, QStringLiteral("https://a/"));
    EXPECT_EQ(p.At(1).VisitCount, 5u);
}

TEST(Mork, DateDigitsOnly)
{
    ScopedTimeZone zone("UTC0");
    struct {
        const char *Cell;
        double Date;
    } cases[] = {
        {"12-34", 25569.0 + (1234.0 / 1000000.0) / 86400.0},  // read as 1234 us
        {"1183456789000000", kDay2007},
        {" 1183456789 000000 ", kDay2007},
        {"abc", 0.0},  // no digit: not set
        {"", 0.0},
    };
    for (const auto &c : cases) {
        Parsed p(MorkFile(QByteArray("[A1(^82=https://a/)(^84=") + c.Cell + ")(^85=" + c.Cell + ")]"));
        ASSERT_EQ(p.Count(), 1) << c.Cell;
        EXPECT_DOUBLE_EQ(p.At(0).LastVisited, c.Date) << c.Cell;
        EXPECT_DOUBLE_EQ(p.At(0).FirstVisited, c.Date) << c.Cell;
    }
    // Far too many digits: no time rather than an infinite one.
    Parsed huge(MorkFile("[A1(^82=https://a/)(^84=" + QByteArray(400, '9') + ")]"));
    ASSERT_EQ(huge.Count(), 1);
    EXPECT_EQ(huge.At(0).LastVisited, 0.0);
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
