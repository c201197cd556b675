#include "readers/safari/SafariPlistFormat.h"
#include "tests/IndexDATBuilder.h"
#include "tests/SafariFixtures.h"
#include "tests/TestSupport.h"
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

// nevaro-cli read for the Internet Explorer, WebCache and Safari kinds.
namespace {
QStringList Lines(const QString &AText)
{
    return AText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(ReadIESafari, IndexDATListsItsRecords)
{
    NEVARO_FIXTURE_OR_SKIP(path, "msie/index.dat");
    QString out, err;
    ASSERT_EQ(RunProgram(CliPath(), {"read", "indexdat", path, "--utc"}, &out, &err), 0) << err.toStdString();
    const QStringList lines = Lines(out);
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[0], QStringLiteral("browser\tvisit_count\tfirst_visited\tlast_visited\ttitle\turl\tid\tprofile"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("IE\t1\t2015-08-25 11:05:18.512\t2015-08-25 11:05:18.512\t")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\thttp://www.msn.com/?ocid=iehp\t")));
}

// Python's plistlib is the independent reader: each entry's address, title, count and time (UTC,
// to the millisecond) as it reads them, in entry order, beside what read lists ordered by id.
constexpr const char *kPlistlibEntries = R"(
import datetime, plistlib, sys
for e in plistlib.load(open(sys.argv[1], 'rb'))['WebHistoryDates']:
    t = datetime.datetime(2001, 1, 1) + datetime.timedelta(milliseconds=round(float(e['lastVisitedDate']) * 1000))
    print('\t'.join([str(e.get('visitCount', 0)), t.strftime('%Y-%m-%d %H:%M:%S.') + '%03d' % (t.microsecond // 1000),
                     e.get('title', ''), e['']]))
)";

TEST(ReadIESafari, SafariAgreesWithPlistlibInEveryForm)
{
    NEVARO_FIXTURE_OR_SKIP(binary, "safari/History.plist");
    NEVARO_FIXTURE_OR_SKIP(xml, "safari/History-xml.plist");
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    const QString plistutil = QStandardPaths::findExecutable(QStringLiteral("plistutil"));
    if (python.isEmpty() || plistutil.isEmpty())
        GTEST_SKIP() << "python3 or plistutil is not installed";
    QTemporaryDir dir;
    const QString converted = dir.filePath(QStringLiteral("from-xml.plist"));
    ASSERT_EQ(RunProgram(plistutil, {"-i", xml, "-f", "bin", "-o", converted}), 0);
    for (const QString &path : {binary, xml, converted}) {
        SCOPED_TRACE(path.toStdString());
        QString expected, err, out;
        ASSERT_EQ(RunProgram(python, {"-c", kPlistlibEntries, path}, &expected, &err), 0) << err.toStdString();
        ASSERT_EQ(RunProgram(CliPath(), {"read", "safari", path, "--utc"}, &out, &err), 0) << err.toStdString();
        QStringList rows = Lines(out).mid(1);
        std::sort(rows.begin(), rows.end(), [](const QString &a, const QString &b) {
            return a.section(QLatin1Char('\t'), 6, 6).toInt() < b.section(QLatin1Char('\t'), 6, 6).toInt();
        });
        QStringList got;
        for (const QString &row : rows) {
            const QStringList f = row.split(QLatin1Char('\t'));
            ASSERT_EQ(f.size(), 8) << row.toStdString();
            EXPECT_TRUE(f[2].isEmpty()) << "no first visit is stored: " << row.toStdString();
            got << QStringList{f[1], f[3], f[4], f[5]}.join(QLatin1Char('\t'));
        }
        EXPECT_EQ(got.size(), 18);
        EXPECT_EQ(got, Lines(expected));
    }
}

TEST(ReadIESafari, SafariReadsBothForms)
{
    NEVARO_FIXTURE_OR_SKIP(binary, "safari/History.plist");
    NEVARO_FIXTURE_OR_SKIP(xml, "safari/History-xml.plist");
    for (const QString &path : {binary, xml}) {
        QString out, err;
        ASSERT_EQ(RunProgram(CliPath(), {"read", "safari", path, "--format", "jsonl"}, &out, &err), 0) << err.toStdString();
        const QStringList lines = Lines(out);
        ASSERT_EQ(lines.size(), 18) << path.toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("\"browser\":\"Safari\""))) << lines[0].toStdString();
    }
}

// Today's History.db by the same kind, told by content: one line per visit, in UTC with --utc, and
// nothing left beside it.
TEST(ReadIESafari, SafariReadsTheDatabaseForm)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/History.db";
    {
        fixtures::TestDb db(path);
        fixtures::FillSafariHistory(db);
    }
    QString out, err;
    ASSERT_EQ(RunProgram(CliPath(), {"read", "safari", path, "--utc"}, &out, &err), 0) << err.toStdString();
    const QStringList lines = Lines(out);
    ASSERT_EQ(lines.size(), 4);  // the header and three visits
    // Visit 11: 2026-01-01 00:00:00.250 UTC, worked out beside FillSafariHistory.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Safari\t2\t\t2026-01-01 00:00:00.250\tA, renamed\thttps://example.org/a\t11")))
        << lines[2].toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"History.db"});
}

TEST(ReadIESafari, WebCacheOfADatabaseWithoutContainersListsNothing)
{
    NEVARO_FIXTURE_OR_SKIP(path, "ese/Catalog1.edb");
    for (const QStringList &extra : {QStringList{}, QStringList{"--edge"}}) {
        QString out, err;
        ASSERT_EQ(RunProgram(CliPath(), QStringList{"read", "webcache", path} + extra, &out, &err), 0) << err.toStdString();
        EXPECT_EQ(Lines(out).size(), 1);
    }
}

TEST(ReadIESafari, ForeignFilesListNothing)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/junk.dat";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("neither an index, a database nor a property list");
    f.close();
    for (const char *kind : {"indexdat", "webcache", "safari"}) {
        QString out, err;
        EXPECT_EQ(RunProgram(CliPath(), {"read", kind, path}, &out, &err), 0) << kind << err.toStdString();
        EXPECT_EQ(Lines(out).size(), 1) << kind;
    }
    // Nothing was written beside the file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"junk.dat"});
}

// A FIFO where a file is expected (an examined disk may hold anything) is never opened: the
// open would wait for a writer. The index.dat and WebCache readers pass it by quietly, the
// Safari reader says it cannot open it.
TEST(ReadIESafari, AFifoIsNotWaitedOn)
{
    QTemporaryDir dir;
    const QString fifo = dir.path() + "/History.plist";
    ASSERT_EQ(RunProgram(QStringLiteral("mkfifo"), {fifo}), 0);
    const struct {
        const char *Kind;
        int Exit;
    } cases[] = {{"indexdat", 0}, {"webcache", 0}, {"safari", 1}};
    for (const auto &c : cases) {
        QString out, err;
        EXPECT_EQ(RunProgram(CliPath(), {"read", c.Kind, fifo}, &out, &err, 20000), c.Exit) << c.Kind;
        if (c.Exit == 1) {
            EXPECT_TRUE(err.contains(QStringLiteral("not a regular file"))) << err.toStdString();
        }
    }
}

bool WriteBytes(const QString &APath, const QByteArray &ABytes)
{
    QFile f(APath);
    return f.open(QIODevice::WriteOnly) && f.write(ABytes) == ABytes.size();
}

// With -v a file, or a record in it, that gives nothing says why on standard error, naming the file.
TEST(ReadIESafari, VerboseSaysWhyAFileOrRecordGaveNothing)
{
    QTemporaryDir dir;
    const QString junk = dir.path() + "/junk.dat";
    ASSERT_TRUE(WriteBytes(junk, "neither an index, a database nor a property list"));

    // Two records: one without an address, one whose block count exceeds the file.
    TIndexDATBuilder index;
    index.HashTable();
    const uint32_t empty = index.Record(TIndexDATRecord{});
    index.Link(empty, 0x1000);
    TIndexDATRecord big;
    big.Location = "https://big/";
    const uint32_t huge = index.Record(big);
    index.Put32(huge + 4, 0x100000);
    index.Link(huge, 0x2000);
    const QString indexFile = dir.path() + "/index.dat";
    ASSERT_TRUE(TIndexDATBuilder::Save(indexFile, index.Finish()));

    // A binary plist cut before its trailer.
    const QString cut = dir.path() + "/History.plist";
    ASSERT_TRUE(WriteBytes(cut, QByteArray(safariplist::kBinaryMagic) + "\x53" "abc"));

    const struct {
        const char *Kind;
        QString Path;
        QString Reason;
    } cases[] = {
        // Bytes 28 to 31 of the junk are " nor": 0x726F6E20 = 1919905312 as a little-endian word.
        {"indexdat", junk, QStringLiteral("not an index.dat (its size field says 1919905312 bytes, the file has 48)")},
        {"indexdat", indexFile, QStringLiteral("record at offset 0x%1 skipped: no address").arg(empty, 0, 16)},
        {"indexdat", indexFile,
         QStringLiteral("record at offset 0x%1 skipped: 1048576 blocks of 128 bytes, more than the file holds").arg(huge, 0, 16)},
        {"webcache", junk, QStringLiteral("not an ESE database (")},
        {"safari", junk, QStringLiteral("not a property list (not XML: ")},
        {"safari", cut, QStringLiteral("not a property list (not XML: Start tag expected at line 1; not binary: 12 bytes, too short for the trailer)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Kind) + " " + c.Reason.toStdString());
        QString out, err;
        EXPECT_EQ(RunProgram(CliPath(), {"-v", "read", c.Kind, c.Path}, &out, &err), 0);
        EXPECT_TRUE(err.contains(QStringLiteral("readers: %1: %2").arg(c.Path, c.Reason))) << err.toStdString();
        EXPECT_EQ(RunProgram(CliPath(), {"read", c.Kind, c.Path}, &out, &err), 0);
        EXPECT_FALSE(err.contains(QStringLiteral("readers:"))) << err.toStdString();
    }
}

TEST(ReadIESafari, VerboseWebCacheWithoutContainers)
{
    NEVARO_FIXTURE_OR_SKIP(path, "ese/Catalog1.edb");
    QString out, err;
    ASSERT_EQ(RunProgram(CliPath(), {"-v", "read", "webcache", path}, &out, &err), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("readers: %1: not a WebCache database (no Containers table)").arg(path)))
        << err.toStdString();
}
} // namespace

namespace {
// A Content.IE5 index: read indexdat refuses it (exit 1, the reason named); a scan of a profile
// that holds one where the history index belongs reads no history from it and says so with -v.
TEST(ReadIESafari, CacheIndexIsRefused)
{
    QTemporaryDir dir;
    TIndexDATBuilder b;
    b.HashTable();
    b.Put32(indexdat::kCacheFolderCount, 1);
    b.PutBytes(indexdat::kCacheFolders + indexdat::kCacheFolderName, "0FJ3K5PZ");
    TIndexDATRecord r;
    r.Location = "https://cached.example/a.css";
    r.LastVisited = FileTime(1440500718);
    b.Link(b.Record(r), 0x1000);
    const QString profile = dir.filePath("Users/alice");
    const QString index = profile + "/AppData/Local/Microsoft/Windows/History/History.IE5/index.dat";
    QDir().mkpath(QFileInfo(index).path());
    ASSERT_TRUE(TIndexDATBuilder::Save(index, b.Finish()));
    const QString reason = QStringLiteral("not a history index but a cache index (Content.IE5): its header lists 1 cache folder(s), 0FJ3K5PZ");

    QString out, err;
    EXPECT_EQ(RunProgram(CliPath(), {"read", "indexdat", index}, &out, &err), 1);
    EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("nevaro-cli: %1: %2").arg(index, reason))) << err.toStdString();

    const ProgramRun scan = RunWith(CliPath(), {"-v", "scan", "--profile", profile, "--no-save"},
                                    {{QStringLiteral("HOME"), dir.filePath("home")}});
    EXPECT_EQ(scan.Status, 0) << scan.Err.toStdString();
    EXPECT_TRUE(scan.Out.contains(QStringLiteral("Microsoft Internet Explorer: 0\n"))) << scan.Out.toStdString();
    EXPECT_TRUE(scan.Err.contains(QStringLiteral("readers: %1: %2").arg(index, reason))) << scan.Err.toStdString();
}
} // namespace
