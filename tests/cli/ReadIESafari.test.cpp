#include "tests/TestSupport.h"
#include <QDir>
#include <QFile>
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
} // namespace
