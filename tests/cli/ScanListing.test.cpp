// nevaro-cli scan --format: the scan's records with their profiles on standard output, and read of
// a file inside a Chromium user-data folder naming its profile as the scan does. With the real
// Chromium 156 and Firefox 153 folders laid out where a Linux home keeps them.
#include "tests/TestSupport.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {
ProgramRun RunIn(const QString &AHome, const QStringList &AArgs)
{
    QMap<QString, QString> env{{QStringLiteral("HOME"), AHome}};
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "CHROME_CONFIG_HOME", "NEVARO_HISTORY_DIR"})
        env.insert(QString::fromLatin1(name), QString());
    return RunWith(CliPath(), AArgs, env);
}

// The listing's rows (header left out) whose browser field is ABrowser, as their fields.
QList<QStringList> Rows(const QString &AListing, const QString &ABrowser)
{
    QList<QStringList> rows;
    for (const QString &line : AListing.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1))
        if (line.section(QLatin1Char('\t'), 0, 0) == ABrowser)
            rows << line.split(QLatin1Char('\t'));
    return rows;
}

TEST(ScanListing, RecordsWithTheirProfilesOnStandardOutput)
{
    NEVARO_FIXTURE_OR_SKIP(chromium, "chromium-156");
    NEVARO_FIXTURE_OR_SKIP(firefox, "firefox-153");
    QTemporaryDir home;
    ASSERT_TRUE(fixtures::CopyTree(chromium, home.filePath(".config/chromium")));
    ASSERT_TRUE(fixtures::CopyTree(firefox, home.filePath(".config/mozilla/firefox")));

    const ProgramRun scan = RunIn(home.path(), {"scan", "--no-save", "--format", "tsv"});
    ASSERT_EQ(scan.Status, 0) << scan.Err.toStdString();
    EXPECT_TRUE(scan.Out.startsWith(QStringLiteral("browser\tvisit_count\tfirst_visited\tlast_visited\ttitle\turl\tid\tprofile\n")));
    // The profile in use, not the one profiles.ini marks Default=1.
    const QList<QStringList> firefoxRows = Rows(scan.Out, QStringLiteral("Firefox"));
    ASSERT_EQ(firefoxRows.size(), 3);
    for (const QStringList &row : firefoxRows)
        EXPECT_EQ(row.value(7), QStringLiteral("default-esr")) << row.join(' ').toStdString();
    // The counts on standard error, nothing but the listing on standard output.
    EXPECT_TRUE(scan.Err.contains(QStringLiteral("Mozilla Firefox: 3\n"))) << scan.Err.toStdString();
    EXPECT_TRUE(scan.Err.contains(QStringLiteral("Total: 8\n"))) << scan.Err.toStdString();
    EXPECT_FALSE(scan.Out.contains(QStringLiteral("Total:")));
    EXPECT_EQ(scan.Out.count(QLatin1Char('\n')), 1 + 8);

    // read of each profile's History names it as the scan does (from Local State).
    const QList<QStringList> chromeRows = Rows(scan.Out, QStringLiteral("Chrome"));
    ASSERT_EQ(chromeRows.size(), 5);
    for (const char *folder : {"Default", "Profile 1"}) {
        const ProgramRun read = RunIn(home.path(), {"read", "chrome", home.filePath(QStringLiteral(".config/chromium/%1/History").arg(folder))});
        ASSERT_EQ(read.Status, 0) << read.Err.toStdString();
        const QList<QStringList> rows = Rows(read.Out, QStringLiteral("Chrome"));
        ASSERT_FALSE(rows.isEmpty()) << folder;
        for (const QStringList &row : rows) {
            EXPECT_FALSE(row.value(7).isEmpty()) << folder;
            EXPECT_TRUE(std::any_of(chromeRows.begin(), chromeRows.end(), [&](const QStringList &s) { return s == row; }))
                << folder << ": " << row.join(' ').toStdString();
        }
    }
    // A History outside any user-data folder has no profile.
    QFile::copy(home.filePath(".config/chromium/Default/History"), home.filePath("History"));
    const ProgramRun loose = RunIn(home.path(), {"read", "chrome", home.filePath("History")});
    ASSERT_EQ(loose.Status, 0) << loose.Err.toStdString();
    for (const QStringList &row : Rows(loose.Out, QStringLiteral("Chrome")))
        EXPECT_TRUE(row.value(7).isEmpty());
}

TEST(ScanListing, FormatTakesTheListingFormats)
{
    QTemporaryDir home;
    for (const char *format : {"csv", "jsonl"}) {
        const ProgramRun r = RunIn(home.path(), {"scan", "--no-save", "--format", format});
        EXPECT_EQ(r.Status, 0) << format << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(QStringLiteral("Total: 0"))) << format;
    }
    const ProgramRun bad = RunIn(home.path(), {"scan", "--no-save", "--format", "xml"});
    EXPECT_EQ(bad.Status, 2);
    EXPECT_TRUE(bad.Err.contains(QStringLiteral("--format takes tsv, csv or jsonl"))) << bad.Err.toStdString();
}
} // namespace
