// Scans of user folders copied from macOS and Linux disks, through nevaro-cli, with the real files
// of the shared fixtures laid out as each system keeps them.
#include "readers/Zentu.QVT.Component.Browsers.h"
#include "readers/safari/Zentu.QVT.Component.Safari.h"
#include "tests/SafariFixtures.h"
#include <QRegularExpression>

using namespace fixtures;

namespace {
// nevaro-cli with HOME pointed at a folder of the test's, so that no real user folder is read.
ProgramRun RunCli(const QString &AHome, const QStringList &AArgs, const QString &AHistoryDir = QString())
{
    QMap<QString, QString> env{{QStringLiteral("HOME"), AHome}};
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "CHROME_CONFIG_HOME", "NEVARO_HISTORY_DIR"})
        env.insert(QString::fromLatin1(name), QString());
    if (!AHistoryDir.isEmpty())
        env.insert(QStringLiteral("NEVARO_HISTORY_DIR"), AHistoryDir);
    return RunWith(CliPath(), AArgs, env);
}

// Every entry below AFolder and the hash of every file's bytes.
QMap<QString, QByteArray> TreeHashes(const QString &AFolder)
{
    QMap<QString, QByteArray> hashes;
    for (const QString &name : Listing(AFolder)) {
        const QString path = QDir(AFolder).filePath(name);
        hashes.insert(name, QFileInfo(path).isDir() ? QByteArray("<folder>") : FileHash(path));
    }
    return hashes;
}

// "Google Chrome: 3" lines of the scan's report.
int CountOf(const QString &AReport, const QString &ABrowser)
{
    const QRegularExpression re(QStringLiteral("^%1: (\\d+)$").arg(QRegularExpression::escape(ABrowser)),
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(AReport);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

int CountOf(const QString &AReport, TBrowserID ABrowser)
{
    return CountOf(AReport, BrowserNames[ABrowser]);
}

int PlistRecords(const QString &APlist)
{
    TQVT_Safari reader(nullptr);
    reader.LoadFromFile(APlist);
    return reader.RecordCount();
}

// Chromium's and Firefox's fixtures where a Linux home keeps them.
void LayOutLinuxHome(const QString &AChromium, const QString &AFirefox, const QString &AHome)
{
    ASSERT_TRUE(CopyTree(AChromium, AHome + QStringLiteral("/.config/chromium")));
    ASSERT_TRUE(CopyTree(AFirefox, AHome + QStringLiteral("/.config/mozilla/firefox")));
}
} // namespace

// A Mac home: Safari's History.db and an old History.plist, Chrome and Firefox under Library.
// Every record goes to its browser, the folder is left as it was, the file is named after it.
TEST(UserFolderScan, MacHomeIsReadWithItsPlacesAndLeftUntouched)
{
    NEVARO_FIXTURE_OR_SKIP(chromium, "chromium-156");
    NEVARO_FIXTURE_OR_SKIP(firefox, "firefox-153");
    NEVARO_FIXTURE_OR_SKIP(plist, "safari/History.plist");
    QTemporaryDir tmp;
    const QString mac = tmp.filePath("disk/Users/alice");
    const QString support = mac + QStringLiteral("/Library/Application Support");
    ASSERT_TRUE(CopyTree(chromium, support + QStringLiteral("/Google/Chrome")));
    ASSERT_TRUE(CopyTree(firefox, support + QStringLiteral("/Firefox")));
    {
        TestDb db(mac + QStringLiteral("/Library/Safari/History.db"));
        FillSafariHistory(db);
    }
    ASSERT_TRUE(CopyTree(QFileInfo(plist).path(), tmp.filePath("plist")));
    ASSERT_TRUE(QFile::copy(tmp.filePath("plist/History.plist"), mac + QStringLiteral("/Library/Safari/History.plist")));

    // The same fixtures as a Linux home give the counts this user's own scan gives of them.
    const QString reference = tmp.filePath("reference");
    LayOutLinuxHome(chromium, firefox, reference);
    const ProgramRun local = RunCli(reference, {"scan", "--no-save"});
    ASSERT_EQ(local.Status, 0) << local.Err.toStdString();

    const QMap<QString, QByteArray> before = TreeHashes(tmp.filePath("disk"));
    const QString history = tmp.filePath("history");
    QDir().mkpath(history);
    const QString home = tmp.filePath("home");
    QDir().mkpath(home);
    const ProgramRun r = RunCli(home, {"scan", "--profile", mac}, history);
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_GE(CountOf(r.Out, bidChrome), 3);  // the Default profile's 3 pages at least
    EXPECT_EQ(CountOf(r.Out, bidChrome), CountOf(local.Out, bidChrome));
    EXPECT_EQ(CountOf(r.Out, bidFirefox), 3);
    EXPECT_EQ(CountOf(r.Out, bidFirefox), CountOf(local.Out, bidFirefox));
    EXPECT_EQ(CountOf(r.Out, bidSafari), 3 + PlistRecords(plist));  // the three visits of History.db
    EXPECT_EQ(CountOf(r.Out, bidIE), 0);
    EXPECT_EQ(CountOf(r.Out, bidEdge), 0);
    EXPECT_EQ(TreeHashes(tmp.filePath("disk")), before) << "the examined folder was changed";

    // MACHINE_alice.qvd, whose Safari sub-storage holds the Safari records.
    const QStringList files = QDir(history).entryList({QStringLiteral("*_alice.qvd")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << QDir(history).entryList().join(' ').toStdString();
    const ProgramRun dump = RunCli(home, {"dump", QDir(history).filePath(files[0]), "--browser", "4"});
    ASSERT_EQ(dump.Status, 0) << dump.Err.toStdString();
    EXPECT_EQ(dump.Out.count('\n') - 1, CountOf(r.Out, bidSafari));
    EXPECT_TRUE(dump.Out.contains(QStringLiteral("https://example.org/b?q='x'")));
}

// A Linux home: the places of this user's own scan, below that folder. A profiles.ini path that
// leads out of the folder is not followed, neither absolute nor through "..".
TEST(UserFolderScan, LinuxHomeIsReadWithTheLocalPlacesAndLeftUntouched)
{
    NEVARO_FIXTURE_OR_SKIP(chromium, "chromium-156");
    NEVARO_FIXTURE_OR_SKIP(firefox, "firefox-153");
    QTemporaryDir tmp;
    const QString bob = tmp.filePath("disk/home/bob");
    LayOutLinuxHome(chromium, firefox, bob);
    // A database outside the examined home, named by SeaMonkey's profiles.ini both ways.
    const QString outside = tmp.filePath("outside/p");
    ASSERT_TRUE(CopyTree(firefox + QStringLiteral("/bjazo6ei.default-esr"), outside));
    WriteFile(bob + QStringLiteral("/.mozilla/seamonkey/profiles.ini"),
              QStringLiteral("[Profile0]\nIsRelative=0\nPath=%1\n\n[Profile1]\nIsRelative=1\nPath=../../../../../outside/p\n")
                  .arg(outside)
                  .toUtf8());
    ASSERT_TRUE(QFileInfo(bob + QStringLiteral("/.mozilla/seamonkey/../../../../../outside/p/places.sqlite")).isFile());
    // And a symbolic link where Brave keeps its profile, pointing at a database outside.
    QDir().mkpath(bob + QStringLiteral("/.config/BraveSoftware/Brave-Browser"));
    ASSERT_TRUE(QFile::link(chromium + QStringLiteral("/Default"), bob + QStringLiteral("/.config/BraveSoftware/Brave-Browser/Default")));

    const ProgramRun local = RunCli(bob, {"scan", "--no-save"});
    ASSERT_EQ(local.Status, 0) << local.Err.toStdString();
    const QMap<QString, QByteArray> before = TreeHashes(tmp.filePath("disk"));
    const QMap<QString, QByteArray> outsideBefore = TreeHashes(tmp.filePath("outside"));

    const QString home = tmp.filePath("home");
    QDir().mkpath(home);
    const QString file = tmp.filePath("bob.qvd");
    const ProgramRun r = RunCli(home, {"-v", "scan", "--profile", bob, "--out", file});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_GE(CountOf(r.Out, bidChrome), 3);
    EXPECT_EQ(CountOf(r.Out, bidChrome), CountOf(local.Out, bidChrome));
    EXPECT_EQ(CountOf(r.Out, bidFirefox), 3);
    EXPECT_EQ(CountOf(r.Out, bidSeaMonkey), 0);
    EXPECT_EQ(CountOf(r.Out, bidBrave), 0);
    EXPECT_GT(CountOf(local.Out, bidBrave), 0) << "this user's own scan follows the link";
    EXPECT_TRUE(r.Err.contains(QStringLiteral("leads out of"))) << r.Err.toStdString();
    EXPECT_EQ(CountOf(r.Out, QStringLiteral("Total")),
              CountOf(local.Out, QStringLiteral("Total")) - CountOf(local.Out, bidSeaMonkey) - CountOf(local.Out, bidBrave));
    EXPECT_EQ(TreeHashes(tmp.filePath("disk")), before) << "the examined folder was changed";
    EXPECT_EQ(TreeHashes(tmp.filePath("outside")), outsideBefore);
}

// A folder of none of the three kinds is refused, naming what was looked for, and nothing is written.
TEST(UserFolderScan, FolderOfNoKindIsRefused)
{
    QTemporaryDir tmp;
    const QString plain = tmp.filePath("plain");
    QDir().mkpath(plain + QStringLiteral("/Documents"));
    const QString home = tmp.filePath("home");
    QDir().mkpath(home);
    const QString file = tmp.filePath("x.qvd");
    const ProgramRun r = RunCli(home, {"scan", "--profile", plain, "--out", file});
    EXPECT_EQ(r.Status, 1);
    for (const char *part : {"not a user folder", "Windows user profile", "macOS home folder", "Linux home folder"})
        EXPECT_TRUE(r.Err.contains(QLatin1String(part))) << part << ": " << r.Err.toStdString();
    EXPECT_FALSE(QFile::exists(file));
}

namespace {
struct PlaceCase {
    TBrowserID browser;
    const char *file;  // below the home; the file the member must list
};

// One file at each macOS place, and at some Linux places that only a home below another root
// shows (snap and flatpak copies, Pale Moon's folder with blanks).
const PlaceCase kMacCases[] = {
    {bidChrome, "Library/Application Support/Google/Chrome/Default/History"},
    {bidChrome, "Library/Application Support/Chromium/Default/History"},
    {bidEdgeChromium, "Library/Application Support/Microsoft Edge/Profile 2/History"},
    {bidBrave, "Library/Application Support/BraveSoftware/Brave-Browser/Default/History"},
    {bidVivaldi, "Library/Application Support/Vivaldi/Default/History"},
    {bidOpera, "Library/Application Support/com.operasoftware.Opera/History"},
    {bidYandex, "Library/Application Support/Yandex/YandexBrowser/Default/History"},
    {bidFirefox, "Library/Application Support/Firefox/Profiles/a.default/places.sqlite"},
    {bidSeaMonkey, "Library/Application Support/SeaMonkey/Profiles/a.default/places.sqlite"},
    {bidPaleMoon, "Library/Application Support/Pale Moon/Profiles/a.default/places.sqlite"},
    {bidSafari, "Library/Safari/History.db"},
    {bidSafari, "Library/Safari/History.plist"},
};
const PlaceCase kLinuxCases[] = {
    {bidChrome, "snap/chromium/common/chromium/Default/History"},
    {bidChrome, ".var/app/com.google.Chrome/config/google-chrome/Default/History"},
    {bidBrave, "snap/brave/current/.config/BraveSoftware/Brave-Browser/Default/History"},
    {bidEdgeChromium, ".config/microsoft-edge-dev/Default/History"},
    {bidOpera, ".config/opera-beta/History"},
    {bidFirefox, "snap/firefox/common/.mozilla/firefox/Profiles/a.default/places.sqlite"},
    {bidSeaMonkey, ".mozilla/seamonkey/Profiles/a.default/places.sqlite"},
    {bidPaleMoon, ".moonchild productions/pale moon/Profiles/a.default/places.sqlite"},
};

// Every case's file below AHome (a Mozilla profile with its profiles.ini), then one refresh of
// the aggregate on AHome: each member lists exactly its cases' files.
void ExpectPlacesFound(const QString &AHome, std::span<const PlaceCase> ACases)
{
    QMap<TBrowserID, QStringList> expected;
    for (const PlaceCase &c : ACases) {
        const QString file = AHome + QLatin1Char('/') + QString::fromUtf8(c.file);
        WriteFile(file, "not read: only where it is found counts here");
        if (file.endsWith(QLatin1String("places.sqlite"))) {
            const QString profiles = QFileInfo(QFileInfo(file).path()).path();
            WriteFile(QFileInfo(profiles).path() + QStringLiteral("/profiles.ini"),
                      "[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/a.default\n");
        }
        expected[c.browser] << file;
    }
    TQVT_Browsers browsers(nullptr);
    browsers.SetProfileFolder(AHome);
    browsers.RefreshData();
    for (TQVT_Browser *member : browsers.Members()) {
        QStringList files = member->Files();
        files.sort();
        QStringList want = expected.value(member->BrowserID());
        want.sort();
        EXPECT_EQ(files, want) << BrowserNames[member->BrowserID()].toStdString();
    }
}
} // namespace

TEST(UserFolderScan, EveryMacPlaceIsLookedAt)
{
    QTemporaryDir tmp;
    ExpectPlacesFound(tmp.filePath("Users/carol"), kMacCases);
}

TEST(UserFolderScan, LinuxPlacesAreLookedAtBelowTheHomeGiven)
{
    // This user's variables say nothing of another home.
    ScopedEnv xdg("XDG_CONFIG_HOME", "/nonexistent/config");
    QTemporaryDir tmp;
    ExpectPlacesFound(tmp.filePath("home/dave"), kLinuxCases);
}
