#include "model/RecordExport.h"
#include "model/RecordOutput.h"
#include "model/Zentu.QVT.Lib.Browser.h"
#include "tests/TestBrowser.h"
#include "tests/TestSupport.h"
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <vector>

namespace {
// 45000 is 2023-03-15; .5 its noon, .75 18:00.
std::vector<TURLRecord> Samples()
{
    std::vector<TURLRecord> records(3);
    records[0].Browser = bidChrome;
    records[0].LastVisited = 45000.5;
    records[0].Title = QStringLiteral("<script>alert(\"x\")</script> & 'more'");
    records[0].URL = QStringLiteral("https://example.org/?a=1&b=<2>");
    records[1].Browser = bidFirefox;
    records[1].LastVisited = 45000.75;
    records[1].Title = QStringLiteral("Caf\u00e9 \u0416\x01");
    records[1].URL = QStringLiteral("javascript:alert(1)");
    records[2].Browser = bidNone;
    records[2].LastVisited = 45001.0;
    records[2].URL = QStringLiteral("file:///etc/passwd");
    return records;
}

QByteArray Read(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString ExportSamples(const QString &AFile, TExportFormat AFormat)
{
    const std::vector<TURLRecord> records = Samples();
    return ExportRecords(AFile, AFormat, int(records.size()),
                         [&records](int i) -> const TURLRecord & { return records[size_t(i)]; },
                         QStringLiteral("Alice & <Bob>"));
}
} // namespace

TEST(RecordExport, CsvAndJsonlAreTheListingsOfTheCommandLine)
{
    QTemporaryDir dir;
    for (TOutputFormat format : {TOutputFormat::Csv, TOutputFormat::Jsonl}) {
        const bool csv = format == TOutputFormat::Csv;
        const QString file = dir.filePath(csv ? QStringLiteral("a.csv") : QStringLiteral("a.jsonl"));
        ASSERT_EQ(ExportSamples(file, csv ? TExportFormat::Csv : TExportFormat::Jsonl), QString());
        QByteArray expected;
        AppendRecordsHeader(expected, format);
        for (const TURLRecord &r : Samples())
            AppendRecord(expected, r, format);
        EXPECT_EQ(Read(file), expected) << "the same writer as nevaro-cli";
    }
    const QList<QByteArray> lines = Read(dir.filePath(QStringLiteral("a.jsonl"))).split('\n');
    ASSERT_GE(lines.size(), 3);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(first.value(QStringLiteral("url")).toString(), QStringLiteral("https://example.org/?a=1&b=<2>"));
    EXPECT_EQ(first.value(QStringLiteral("timestamp_desc")).toString(), QStringLiteral("Last Visited"));
}

TEST(RecordExport, HtmlPageIsEscapedAndSelfContained)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.html"));
    ASSERT_EQ(ExportSamples(file, TExportFormat::Html), QString());
    const QByteArray page = Read(file);
    EXPECT_FALSE(page.contains("<script")) << "a title's markup is text";
    EXPECT_FALSE(page.contains("src=")) << "nothing is loaded from elsewhere";
    EXPECT_FALSE(page.contains("href=\"javascript:")) << "only web addresses are links";
    EXPECT_FALSE(page.contains("href=\"file:"));
    EXPECT_FALSE(page.contains('\x01')) << "control characters do not reach the page";
    // An independent parser reads back the table: day, time, browser, title, address.
    const QString script = QStringLiteral(
        "import html.parser, json, sys\n"
        "class P(html.parser.HTMLParser):\n"
        "    def __init__(s):\n"
        "        super().__init__(); s.rows=[]; s.cell=None; s.links=[]; s.title=''; s.intitle=False\n"
        "    def handle_starttag(s, t, a):\n"
        "        if t=='tr': s.rows.append([])\n"
        "        if t in ('td','th'): s.cell=''\n"
        "        if t=='a': s.links.append(dict(a)['href'])\n"
        "        if t=='title': s.intitle=True\n"
        "    def handle_endtag(s, t):\n"
        "        if t in ('td','th'): s.rows[-1].append(s.cell); s.cell=None\n"
        "        if t=='title': s.intitle=False\n"
        "    def handle_data(s, d):\n"
        "        if s.cell is not None: s.cell+=d\n"
        "        if s.intitle: s.title+=d\n"
        "p=P(); p.feed(open(sys.argv[1], encoding='utf-8').read())\n"
        "print(json.dumps({'rows':p.rows,'links':p.links,'title':p.title}))\n");
    QString out, err;
    ASSERT_EQ(RunProgram(QStringLiteral("python3"), {QStringLiteral("-c"), script, file}, &out, &err), 0)
        << err.toStdString();
    const QJsonObject parsed = QJsonDocument::fromJson(out.toUtf8()).object();
    EXPECT_EQ(parsed.value(QStringLiteral("title")).toString(), QStringLiteral("Alice & <Bob>"));
    const QVariantList rows = parsed.value(QStringLiteral("rows")).toVariant().toList();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].toStringList(), QStringList({"Day", "Time", "Browser", "Title", "Address"}));
    EXPECT_EQ(rows[1].toStringList(),
              QStringList({"2023-03-15", "12:00:00", "Google Chrome", "<script>alert(\"x\")</script> & 'more'",
                           "https://example.org/?a=1&b=<2>"}));
    EXPECT_EQ(rows[2].toStringList(),
              QStringList({"2023-03-15", "18:00:00", "Mozilla Firefox", QStringLiteral("Caf\u00e9 \u0416\uFFFD"),
                           "javascript:alert(1)"}));
    EXPECT_EQ(rows[3].toStringList()[1], QStringLiteral("00:00:00"));
    EXPECT_EQ(parsed.value(QStringLiteral("links")).toVariant().toStringList(),
              QStringList({"https://example.org/?a=1&b=<2>"}));
}

TEST(RecordExport, FailedExportLeavesTheOldFile)
{
    QTemporaryDir dir;
    EXPECT_FALSE(ExportSamples(dir.filePath(QStringLiteral("no/such/folder/a.csv")), TExportFormat::Csv).isEmpty());
    const QString file = dir.filePath(QStringLiteral("kept.csv"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // A folder that cannot take the new file: the old one stays as it was.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    const QString problem = ExportSamples(file, TExportFormat::Csv);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (problem.isEmpty())
        GTEST_SKIP() << "this user writes into read-only folders (root)";
    EXPECT_EQ(Read(file), QByteArray("old"));
}

TEST(RecordExport, HeadingSaysWhatTheExportHolds)
{
    struct Case { int shown, total; QStringList conditions; const char *heading; };
    const Case cases[] = {
        {70, 70, {}, "VM_ALICE - 70 records"},
        {10, 70, {QStringLiteral("search \"seite\"")}, "VM_ALICE - 10 of 70 records (search \"seite\")"},
        {3, 70, {QStringLiteral("Google Chrome"), QStringLiteral("last 7 days")}, "VM_ALICE - 3 of 70 records (Google Chrome, last 7 days)"},
        {0, 0, {}, "VM_ALICE - 0 records"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExportHeading(QStringLiteral("VM_ALICE"), c.shown, c.total, c.conditions), QString::fromUtf8(c.heading));
}
