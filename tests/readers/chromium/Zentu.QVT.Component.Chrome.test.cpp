#include "readers/chromium/Zentu.QVT.Component.Chrome.h"
#include "tests/HistoryFixtures.h"
#include <QTemporaryDir>

using namespace fixtures;

TEST(Chrome, IdentityAndDefaults)
{
    TQVT_Chrome reader(nullptr);
    EXPECT_EQ(reader.BrowserID(), bidChrome);
    EXPECT_EQ(reader.StorageFolder(), QStringLiteral("Chrome"));
    // The library name is empty until set, and the getter returns what the setter was given.
    EXPECT_EQ(reader.SQLITEDLL(), QString());
    reader.SetSQLITEDLL(QStringLiteral("sqlite3.dll"));
    EXPECT_EQ(reader.SQLITEDLL(), QStringLiteral("sqlite3.dll"));
}

TEST(Chrome, LinuxPlacesInOrder)
{
    ScopedHome home;
    const char *places[] = {
        ".config/google-chrome/Default/History",
        ".config/google-chrome/Profile 1/History",
        ".config/google-chrome-beta/Default/History",
        ".config/google-chrome-unstable/Default/History",
        ".config/chromium/Default/History",
        "snap/chromium/common/chromium/Default/History",
        ".var/app/com.google.Chrome/config/google-chrome/Default/History",
        ".var/app/org.chromium.Chromium/config/chromium/Default/History",
    };
    QStringList expected;
    for (const char *p : places) {
        WriteFile(home.Path(QString::fromUtf8(p)), "x");
        expected << home.Path(QString::fromUtf8(p));
    }
    // A folder named History is not a file.
    QDir().mkpath(home.Path(QStringLiteral(".config/google-chrome/Profile 2/History")));
    TQVT_Chrome reader(nullptr);
    reader.ScanFiles(QString());
    EXPECT_EQ(reader.Files(), expected);
    EXPECT_TRUE(reader.RemovesOldCopies());
    EXPECT_EQ(reader.RecordCount(), 0);
}

TEST(Chrome, ConfigHomeVariables)
{
    ScopedHome home;
    WriteFile(home.Path(QStringLiteral("xdg/google-chrome/Default/History")), "x");
    WriteFile(home.Path(QStringLiteral("chromecfg/chromium/Default/History")), "x");
    WriteFile(home.Path(QStringLiteral(".config/chromium/Default/History")), "x");
    TQVT_Chrome reader(nullptr);
    {
        // The inner block limits how long both variables last. If they outlived it, chromecfg
        // would still win in the last scan and the fallback to .config would go untested.
        ScopedEnv xdg("XDG_CONFIG_HOME", home.Path(QStringLiteral("xdg")).toUtf8());
        reader.ScanFiles(QString());
        EXPECT_EQ(reader.Files(), QStringList{home.Path(QStringLiteral("xdg/google-chrome/Default/History"))});
        // CHROME_CONFIG_HOME wins for Chrome.
        ScopedEnv chrome("CHROME_CONFIG_HOME", home.Path(QStringLiteral("chromecfg")).toUtf8());
        reader.ScanFiles(QString());
        // The file below xdg drops out although XDG_CONFIG_HOME is still set, so google-chrome and
        // chromium are both looked up below CHROME_CONFIG_HOME.
        EXPECT_EQ(reader.Files(), QStringList{home.Path(QStringLiteral("chromecfg/chromium/Default/History"))});
    }
    // A relative value does not count.
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/xdg");
    reader.ScanFiles(QString());
    EXPECT_EQ(reader.Files(), QStringList{home.Path(QStringLiteral(".config/chromium/Default/History"))});
}

TEST(Chrome, WindowsLayoutUnderBase)
{
    QTemporaryDir base;
    const QString chrome = base.path() + QStringLiteral("/Google/Chrome/User Data/Default/History");
    const QString second = base.path() + QStringLiteral("/Google/Chrome/User Data/Profile 2/History");
    const QString dev = base.path() + QStringLiteral("/Google/Chrome Dev/User Data/Default/History");
    const QString canary = base.path() + QStringLiteral("/Google/Chrome SxS/User Data/Default/History");
    const QString chromium = base.path() + QStringLiteral("/Chromium/User Data/Profile 1/History");
    for (const QString &f : {chromium, canary, dev, second, chrome})
        WriteFile(f, "x");
    TQVT_Chrome reader(nullptr);
    reader.ScanFiles(base.path());
    const QStringList expected{chrome, second, dev, canary, chromium};
    EXPECT_EQ(reader.Files(), expected);
    EXPECT_FALSE(reader.RemovesOldCopies());
    reader.ScanFiles(base.path() + QLatin1Char('/'));
    EXPECT_EQ(reader.Files(), expected);
}

TEST(Chrome, WindowsLayoutIgnoresCase)
{
    QTemporaryDir base;
    const QString file = base.path() + QStringLiteral("/google/CHROME/user data/default/History");
    WriteFile(file, "x");
    TQVT_Chrome reader(nullptr);
    reader.ScanFiles(base.path());
    // The path comes back as it is spelled on disk, not as the layout spells it; otherwise it
    // could not be opened on a file system that tells case apart.
    EXPECT_EQ(reader.Files(), QStringList{file});
}

TEST(Chrome, FolderNamedHistoryIsNotListed)
{
    QTemporaryDir base;
    QDir().mkpath(base.path() + QStringLiteral("/Google/Chrome/User Data/Default/History"));
    TQVT_Chrome reader(nullptr);
    reader.ScanFiles(base.path());
    EXPECT_TRUE(reader.Files().isEmpty());
}

TEST(Chrome, ScanEmptiesAndMachineWithoutChrome)
{
    ScopedHome home;
    TQVT_Chrome reader(nullptr);
    TURLRecord r;
    r.URL = QStringLiteral("https://old/");
    // Gives the reader a record and a file that no scan found, so the checks below prove that
    // ScanFiles clears both even when it finds nothing.
    reader.AddRecord(r);
    reader.SetFiles({QStringLiteral("/old")});
    reader.ScanFiles(QString());
    EXPECT_TRUE(reader.Files().isEmpty());
    EXPECT_EQ(reader.RecordCount(), 0);
    // Refreshing with an empty file list is allowed and ends with no data.
    reader.RefreshData();
    EXPECT_FALSE(reader.DataAvailable());
}

TEST(Chrome, ScanThenRefreshReadsTheProfile)
{
    QTemporaryDir base, temp;
    const QString file = base.path() + QStringLiteral("/Google/Chrome/User Data/Default/History");
    {
        // The database object goes out of scope before the folder is listed, so the listing shows
        // the finished file and not one still being written.
        TestDb db(file);
        db.Exec(kChromeSchema);
        db.Exec("INSERT INTO urls(url,title,visit_count,last_visit_time) VALUES('https://a/','A',2,13000000000000000)");
    }
    // Taken before the scan and compared after the refresh: reading must add nothing beside the
    // source, and the temporary folder must end up empty as well.
    const QStringList before = Listing(base.path());
    TQVT_Chrome reader(nullptr);
    reader.SetTemp(temp.path());
    reader.ScanFiles(base.path());
    reader.RefreshData();
    ASSERT_EQ(reader.RecordCount(), 1);
    EXPECT_EQ(reader.RecordAt(0).URL, QStringLiteral("https://a/"));
    EXPECT_EQ(Listing(base.path()), before);
    EXPECT_TRUE(Listing(temp.path()).isEmpty());
}
