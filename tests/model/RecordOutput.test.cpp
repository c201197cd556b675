#include "model/RecordOutput.h"
#include "tests/TestSupport.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
TURLRecord Sample()
{
    TURLRecord r;
    r.Browser = bidEdgeChromium;
    r.VisitCount = 3;
    // 45000 is 2023-03-15; .5 is noon.
    r.FirstVisited = 45000.25;
    r.LastVisited = 45000.5;
    r.Title = QStringLiteral("Tab\there, \"quoted\", back\\slash");
    r.URL = QStringLiteral("https://example.com/a,b?x=1\r\nnext");
    r._ID = QStringLiteral("17");
    return r;
}

QString Render(TURLRecord ARecord, TOutputFormat AFormat, bool AUtc = true)
{
    if (AUtc)
        ARecord._TimeKind = TTimeKind::Utc;
    QByteArray text;
    AppendRecord(text, ARecord, AFormat);
    return QString::fromUtf8(text);
}
} // namespace

TEST(RecordOutput, TsvEscapesKeepOneLinePerRecord)
{
    EXPECT_EQ(Render(Sample(), TOutputFormat::Tsv),
              "Edge-Chromium\t3\t2023-03-15 06:00:00.000\t2023-03-15 12:00:00.000\t"
              "Tab\\there, \"quoted\", back\\\\slash\thttps://example.com/a,b?x=1\\r\\nnext\t17\t\n");
}

TEST(RecordOutput, TsvRoundTrip)
{
    TURLRecord back;
    ASSERT_TRUE(ParseTsvRecord(Render(Sample(), TOutputFormat::Tsv).chopped(1), back));
    const TURLRecord r = Sample();
    EXPECT_EQ(back.Browser, r.Browser);
    EXPECT_EQ(back.VisitCount, r.VisitCount);
    EXPECT_EQ(back.FirstVisited, r.FirstVisited);
    EXPECT_EQ(back.LastVisited, r.LastVisited);
    EXPECT_EQ(back.Title, r.Title);
    EXPECT_EQ(back.URL, r.URL);
    EXPECT_EQ(back._ID, r._ID);
    EXPECT_FALSE(ParseTsvRecord("Chrome\t1\t\t", back));
    EXPECT_FALSE(ParseTsvRecord("Nobody\t1\t\t\tt\tu\t", back));
}

TEST(RecordOutput, ZeroTimeIsAnEmptyField)
{
    TURLRecord r = Sample();
    r.FirstVisited = 0;
    r.Title = TCompactText();
    EXPECT_TRUE(Render(r, TOutputFormat::Tsv).startsWith("Edge-Chromium\t3\t\t2023-03-15 12:00:00.000\t\t"));
}

// A time that is not there, 0 or the first moment of 1601 (a FILETIME of 0, held as UTC or as the
// local time of a zone that was then 53 minutes 28 seconds ahead), is empty in every listing.
TEST(RecordOutput, AbsentTimesAreEmptyInEveryFormat)
{
    ScopedTimeZone tz("Europe/Berlin");
    TDateTime berlin1601 = 0;
    ASSERT_TRUE(TryEncodeDateTime(1601, 1, 1, 0, 53, 28, 0, berlin1601));
    struct Case { TDateTime Time; TTimeKind Kind; };
    const Case cases[] = {{0, TTimeKind::Utc}, {-109205.0, TTimeKind::Utc}, {berlin1601, TTimeKind::Local}};
    for (const Case &c : cases) {
        TURLRecord r = Sample();
        r.FirstVisited = r.LastVisited = c.Time;
        r._TimeKind = c.Kind;
        for (const TOutputFormat format : {TOutputFormat::Tsv, TOutputFormat::Csv, TOutputFormat::Jsonl}) {
            const QString text = Render(r, format, false);
            EXPECT_FALSE(text.contains(QLatin1String("1601"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QLatin1String("1899"))) << text.toStdString();
        }
        const QJsonObject o = QJsonDocument::fromJson(Render(r, TOutputFormat::Jsonl, false).toUtf8()).object();
        EXPECT_EQ(o["datetime"].toString(), QString());
        EXPECT_EQ(o["last_visited"].toString(), QString());
        EXPECT_EQ(o["first_visited"].toString(), QString());
    }
}

TEST(RecordOutput, CsvQuotesByRfc4180)
{
    EXPECT_EQ(Render(Sample(), TOutputFormat::Csv),
              "Edge-Chromium,3,2023-03-15 06:00:00.000,2023-03-15 12:00:00.000,"
              "\"Tab\there, \"\"quoted\"\", back\\slash\",\"https://example.com/a,b?x=1\r\nnext\",17,\r\n");
}

TEST(RecordOutput, JsonlForTimelineTools)
{
    const QString line = Render(Sample(), TOutputFormat::Jsonl);
    ASSERT_TRUE(line.endsWith('\n'));
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(line.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(o["browser"].toString(), "Edge-Chromium");
    EXPECT_EQ(o["visit_count"].toInt(), 3);
    EXPECT_EQ(o["url"].toString(), Sample().URL);
    EXPECT_EQ(o["title"].toString(), Sample().Title);
    EXPECT_EQ(o["datetime"].toString(), "2023-03-15T12:00:00.000Z");
    EXPECT_EQ(o["timestamp_desc"].toString(), "Last Visited");
    EXPECT_TRUE(o["message"].toString().startsWith("https://example.com/"));
}

TEST(RecordOutput, JsonlLocalTimesBecomeUtc)
{
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // 2023-03-15 12:00 in Central European (standard) time is 11:00 UTC.
    const QJsonObject o = QJsonDocument::fromJson(Render(Sample(), TOutputFormat::Jsonl, false).toUtf8()).object();
    EXPECT_EQ(o["datetime"].toString(), "2023-03-15T11:00:00.000Z");
}

// One held time, 2007-07-03 04:59:49, in New York (UTC-5, in July UTC-4): the instant depends on
// what the time stands for; the tsv field does not.
TEST(RecordOutput, JsonlDatetimeByTheRecordsTimeKind)
{
    ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
    struct Case { TTimeKind Kind; const char *Datetime; };
    const Case cases[] = {
        {TTimeKind::Utc, "2007-07-03T04:59:49.000Z"},
        {TTimeKind::Local, "2007-07-03T08:59:49.000Z"},          // EDT: +4 h
        {TTimeKind::LocalStandard, "2007-07-03T09:59:49.000Z"},  // EST all year: +5 h
    };
    for (const Case &c : cases) {
        TURLRecord r = Sample();
        ASSERT_TRUE(TryEncodeDateTime(2007, 7, 3, 4, 59, 49, 0, r.LastVisited));
        r._TimeKind = c.Kind;
        const QJsonObject o = QJsonDocument::fromJson(Render(r, TOutputFormat::Jsonl, false).toUtf8()).object();
        EXPECT_EQ(o["datetime"].toString(), c.Datetime) << int(c.Kind);
        EXPECT_EQ(o["last_visited"].toString(), "2007-07-03 04:59:49.000") << int(c.Kind);
        EXPECT_TRUE(Render(r, TOutputFormat::Tsv, false).contains("\t2007-07-03 04:59:49.000\t")) << int(c.Kind);
    }
}

TEST(RecordOutput, BrowserNamesAndNumbers)
{
    struct Case { const char *text; bool ok; TBrowserID id; };
    const Case cases[] = {
        {"3", true, bidChrome},       {"-1", true, bidNone},       {"12", false, bidNone},
        {"google chrome", true, bidChrome}, {"Edge-Chromium", true, bidEdgeChromium},
        {"talvenor", true, bidNone},  {"PaleMoon", true, bidPaleMoon}, {"", false, bidNone},
    };
    for (const Case &c : cases) {
        TBrowserID id = bidIE;
        EXPECT_EQ(ParseBrowserID(c.text, id), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(id, c.id) << c.text;
        }
    }
}

// The profile is the eighth column of every format; a tsv line with it reads back, the profile
// dropped (history files keep none), and a line without it still reads.
TEST(RecordOutput, ProfileIsTheEighthColumn)
{
    TURLRecord r = Sample();
    r.Profile = QStringLiteral("Work\tHome");
    const QString tsv = Render(r, TOutputFormat::Tsv);
    EXPECT_TRUE(tsv.endsWith(QStringLiteral("\t17\tWork\\tHome\n"))) << tsv.toStdString();
    EXPECT_TRUE(Render(r, TOutputFormat::Csv).endsWith(QStringLiteral(",17,Work\tHome\r\n")));
    const QJsonObject json = QJsonDocument::fromJson(Render(r, TOutputFormat::Jsonl).toUtf8()).object();
    EXPECT_EQ(json.value(QLatin1String("profile")).toString(), QStringLiteral("Work\tHome"));
    QByteArray header;
    AppendRecordsHeader(header, TOutputFormat::Tsv);
    EXPECT_EQ(header, "browser\tvisit_count\tfirst_visited\tlast_visited\ttitle\turl\tid\tprofile\n");
    TURLRecord back;
    ASSERT_TRUE(ParseTsvRecord(tsv.chopped(1), back));
    EXPECT_EQ(back._ID, QStringLiteral("17"));
    EXPECT_TRUE(back.Profile.isEmpty());
    ASSERT_TRUE(ParseTsvRecord(QStringLiteral("Chrome\t1\t\t\tt\tu\t9"), back));
    EXPECT_EQ(back._ID, QStringLiteral("9"));
    EXPECT_FALSE(ParseTsvRecord(QStringLiteral("Chrome\t1\t\t\tt\tu\t9\tp\textra"), back));
}

namespace {
struct HostileCase {
    const char *Title;
    TOutputFormat Format;
    const char *Cell;  // the title cell as written
};
// ESC ] 0;x BEL sets a terminal's title, ESC [2J clears it, U+009B is the one-unit CSI, DEL.
const HostileCase kHostileCases[] = {
    {"\x1b]0;owned\x07" "a", TOutputFormat::Tsv, "\\x1b]0;owned\\x07a"},
    {"\x1b[2J", TOutputFormat::Csv, "\\x1b[2J"},
    {"x\xc2\x9b" "31m\x7f", TOutputFormat::Tsv, "x\\x9b31m\\x7f"},
    {"\x1b[2J", TOutputFormat::Jsonl, "\"\\u001b[2J\""},
    {"=HYPERLINK(\"http://x\")", TOutputFormat::Csv, "\"'=HYPERLINK(\"\"http://x\"\")\""},
    {"+1", TOutputFormat::Csv, "'+1"},
    {"-2", TOutputFormat::Csv, "'-2"},
    {"@SUM(A1)", TOutputFormat::Csv, "'@SUM(A1)"},
    {"\tx", TOutputFormat::Csv, "'\tx"},
    {"a=b", TOutputFormat::Csv, "a=b"},
    {"-2", TOutputFormat::Tsv, "-2"},
};
} // namespace

TEST(RecordOutput, HostileTextsCannotAttackTheReader)
{
    for (const HostileCase &c : kHostileCases) {
        TURLRecord r = Sample();
        r.Title = QString::fromUtf8(c.Title);
        const QString line = Render(r, c.Format);
        EXPECT_TRUE(line.contains(QString::fromUtf8(c.Cell))) << c.Cell << " in " << line.toStdString();
        for (const QChar ch : line)
            EXPECT_FALSE((ch.unicode() < 0x20 && ch != QLatin1Char('\t') && ch != QLatin1Char('\r') && ch != QLatin1Char('\n')) ||
                         (ch.unicode() >= 0x7F && ch.unicode() <= 0x9F))
                << c.Cell;
    }
    // The tsv escape reads back as the text.
    TURLRecord r = Sample(), back;
    r.Title = QString::fromUtf8("\x1b]0;owned\x07\xc2\x9b");
    ASSERT_TRUE(ParseTsvRecord(Render(r, TOutputFormat::Tsv).chopped(1), back));
    EXPECT_EQ(back.Title, r.Title);
    EXPECT_EQ(EscapeForTerminal(QStringLiteral("a\x1b[2Jb\nc")), QStringLiteral("a\\x1b[2Jb\\nc"));
}

// The escape of lines that are not listings is the tsv cell's, character for character.
TEST(RecordOutput, TerminalEscapeIsTheTsvCell)
{
    const QByteArray texts[] = {"plain", "a\x1b]0;owned\x07b", "tab\tcr\rlf\n", "back\\slash", QByteArray("nul\0in", 6),
                                "del\x7f", "c1 \xc2\x9b csi", "caf\xc3\xa9"};
    for (const QByteArray &text : texts) {
        TURLRecord r = Sample();
        r.Title = QString::fromUtf8(text);
        const QStringList cells = Render(r, TOutputFormat::Tsv).chopped(1).split(QLatin1Char('\t'));
        ASSERT_GE(cells.size(), 5) << text.toHex().constData();
        EXPECT_EQ(EscapeForTerminal(r.Title), cells[4]) << text.toHex().constData();
    }
}

namespace {
// What a listing wrote to a file, read back.
QByteArray Written(const std::function<void(TListingWriter &)> &AWrite, TOutputFormat AFormat)
{
    FILE *file = std::tmpfile();
    if (!file)
        return QByteArray();
    {
        TListingWriter out(file, AFormat);
        AWrite(out);
        EXPECT_TRUE(out.Finish().isEmpty());
    }
    QByteArray text(std::ftell(file), '\0');
    std::rewind(file);
    text.truncate(qsizetype(std::fread(text.data(), 1, size_t(text.size()), file)));
    std::fclose(file);
    return text;
}
} // namespace

TEST(RecordOutput, ManyRecordsOnThreadsAsOneByOne)
{
    // Local times across a change of the clocks, each thread resolving them itself.
    ScopedTimeZone tz("Europe/Berlin");
    // More than a batch of slices, with every kind of cell the escapes handle.
    const char *const titles[] = {"plain", "tab\there", "=formula", "quote \" comma ,", "\x1b[2J", "C1 \xc2\x9b end",
                                  "Größe ✓", "", "back\\slash", "line\nbreak"};
    std::vector<TURLRecord> records(70000);
    for (size_t i = 0; i < records.size(); ++i) {
        TURLRecord &r = records[i];
        r.Browser = TBrowserID(int(i % BrowserIDCount));
        r.VisitCount = uint32_t(i);
        r.LastVisited = 45000 + double(i) / 1000;
        r.Title = QString::fromUtf8(titles[i % std::size(titles)]);
        r.URL = QStringLiteral("https://example.com/%1").arg(i);
        r._ID = QString::number(i);
        r._TimeKind = i % 2 ? TTimeKind::Utc : TTimeKind::Local;
    }
    std::vector<const TURLRecord *> listed;
    for (const TURLRecord &r : records)
        listed.push_back(&r);
    for (const TOutputFormat format : {TOutputFormat::Tsv, TOutputFormat::Csv, TOutputFormat::Jsonl}) {
        const QByteArray one = Written([&](TListingWriter &AOut) { for (const TURLRecord &r : records) AOut.Add(r); }, format);
        const QByteArray many = Written([&](TListingWriter &AOut) { AOut.Add(listed); }, format);
        EXPECT_GT(one.size(), qsizetype(records.size()) * 20);
        EXPECT_TRUE(one == many) << int(format);
    }
}
