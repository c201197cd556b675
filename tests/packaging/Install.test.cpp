/*
 * Installs the built program into a temporary folder and checks the result from the outside: the
 * files and their places, the contents that have to agree with each other, and how the installed
 * programs behave when run. The suite installs once, keeps the outcome in static members, and
 * stops each test at its start when that installation failed. The tests then read files below the
 * shared root or start the installed nevaro-cli. Tests that need an external validator skip
 * themselves where it is not found. Since the root is shared, no test may leave a change in it;
 * the scan test compares listings to hold the program to the same rule.
 */
#include "support/HistoryLocation.h"
#include "tests/HistoryFixtures.h"
#include <QDirIterator>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

using fixtures::Listing;
using fixtures::ReadFile;
using fixtures::TestDb;
using fixtures::kChromeSchema;

namespace {
using Outcome = ProgramRun;

// This build installed as the package installs it: prefix /usr, binaries stripped, staged
// under a DESTDIR of the test's. Each test process installs once.
class Install : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        FRoot = new QTemporaryDir;
        // DESTDIR goes in front of the absolute prefix, so a file meant for /usr/bin lands in the
        // temporary folder under usr/bin, which is where Path() looks. The system's own /usr is
        // not touched.
        FInstall = new Outcome(RunWith(QStringLiteral(NEVARO_CMAKE_COMMAND),
                                   {"--install", NEVARO_BINARY_DIR, "--prefix", "/usr", "--strip"},
                                   {{"DESTDIR", FRoot->path()}}));
    }
    static void TearDownTestSuite()
    {
        delete FInstall;
        delete FRoot;
    }
    // A failed assertion in SetUp keeps the test body from running, so a broken installation shows
    // up with its own output instead of as a row of absent files.
    void SetUp() override { ASSERT_EQ(FInstall->Status, 0) << FInstall->Out.toStdString() << FInstall->Err.toStdString(); }

    static QString Root() { return FRoot->path(); }
    static QString Path(const QString &ARelative) { return FRoot->path() + "/usr/" + ARelative; }

    static QTemporaryDir *FRoot;
    static Outcome *FInstall;
};
QTemporaryDir *Install::FRoot = nullptr;
Outcome *Install::FInstall = nullptr;

const char *const kAppId = "org.nevaro.Nevaro";

// Keys of one group of a desktop entry.
QMap<QString, QString> DesktopEntry(const QString &AFile)
{
    QMap<QString, QString> keys;
    for (const QByteArray &line : ReadFile(AFile).split('\n')) {
        // Only the first '=' splits the line, so a value may hold further ones. A group header
        // without '=' gives -1 and is dropped. Groups are not told apart: a key that comes again
        // later in the file replaces the earlier value.
        const int eq = line.indexOf('=');
        if (eq > 0 && !line.startsWith('#'))
            keys.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return keys;
}
} // namespace

TEST_F(Install, EveryFileIsInItsPlace)
{
    const QString id = kAppId;
    const QStringList files = {
        "bin/nevaro", "bin/nevaro-cli",
        "share/applications/" + id + ".desktop",
        "share/metainfo/" + id + ".metainfo.xml",
        "share/mime/packages/" + id + ".xml",
        "share/icons/hicolor/scalable/apps/" + id + ".svg",
        "share/man/man1/nevaro.1.gz", "share/man/man1/nevaro-cli.1.gz",
        "share/doc/nevaro/copyright", "share/doc/nevaro/changelog.gz",
        "lib/systemd/user/nevaro-scan.service", "lib/systemd/user/nevaro-scan.timer",
    };
    for (const QString &f : files)
        EXPECT_TRUE(QFileInfo(Path(f)).isFile()) << f.toStdString();
    for (const char *program : {"bin/nevaro", "bin/nevaro-cli"})
        EXPECT_TRUE(QFileInfo(Path(program)).isExecutable()) << program;
    // Compressed without a stored name or time (bytes 4-7 of the header are the time).
    for (const char *gz : {"share/man/man1/nevaro.1.gz", "share/man/man1/nevaro-cli.1.gz", "share/doc/nevaro/changelog.gz"}) {
        const QByteArray head = ReadFile(Path(gz)).left(10);
        EXPECT_TRUE(head.startsWith("\x1f\x8b\x08\x00")) << gz;
        EXPECT_EQ(head.mid(4, 4), QByteArray(4, '\0')) << gz;
    }
    // Nothing from the build folder comes along: the portable marker least of all.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("bin/") + PortableMarkerName)));
    // Hidden entries are listed too, so a stray dot file in bin also fails the comparison. QDir
    // sorts by name by default, which puts nevaro before nevaro-cli.
    EXPECT_EQ(QDir(Path("bin")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"nevaro", "nevaro-cli"}));
}

TEST_F(Install, IconsAtTheUsualSizes)
{
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        // Both places of %1 take the size: 16 gives
        // share/icons/hicolor/16x16/apps/org.nevaro.Nevaro.png.
        const QString file = Path(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId));
        const QImage image(file);
        // A file that is absent or cannot be decoded gives a null image; its size and alpha
        // channel would say nothing, so the test ends here.
        ASSERT_FALSE(image.isNull()) << file.toStdString();
        EXPECT_EQ(image.size(), QSize(size, size)) << size;
        EXPECT_TRUE(image.hasAlphaChannel()) << size;
    }
}

TEST_F(Install, DesktopEntryOpensHistoryFiles)
{
    const QMap<QString, QString> entry = DesktopEntry(Path(QStringLiteral("share/applications/%1.desktop").arg(kAppId)));
    EXPECT_EQ(entry.value("Name"), "Nevaro");
    EXPECT_EQ(entry.value("Exec"), "nevaro %F");
    EXPECT_EQ(entry.value("Icon"), kAppId);
    // The list is split and compared by whole items, so a longer type that merely contains this
    // name does not pass. The empty item after a closing ';' does no harm.
    EXPECT_TRUE(entry.value("MimeType").split(';').contains("application/x-nevaro-history"));
    EXPECT_TRUE(entry.value("Categories").split(';').contains("System"));

    const QByteArray mime = ReadFile(Path(QStringLiteral("share/mime/packages/%1.xml").arg(kAppId)));
    EXPECT_TRUE(mime.contains("<mime-type type=\"application/x-nevaro-history\">"));
    EXPECT_TRUE(mime.contains("<glob pattern=\"*.qvd\"/>"));
    const QByteArray metainfo = ReadFile(Path(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(kAppId)));
    EXPECT_TRUE(metainfo.contains(QStringLiteral("<id>%1</id>").arg(kAppId).toUtf8()));
    // The launchable ties the metainfo to the desktop entry: its text has to be the file name
    // under share/applications, so changing the application id means changing both files.
    EXPECT_TRUE(metainfo.contains(QStringLiteral("<launchable type=\"desktop-id\">%1.desktop</launchable>").arg(kAppId).toUtf8()));
}

// The MIME database compiled from our definition alone: the name, the magic below the name's
// weight, and the compound-file parent type.
TEST_F(Install, MimeDefinitionCompiles)
{
    const QString tool = QStandardPaths::findExecutable("update-mime-database");
    if (tool.isEmpty())
        GTEST_SKIP() << "update-mime-database (shared-mime-info) is not installed";
    QTemporaryDir db;
    ASSERT_TRUE(QDir().mkpath(db.filePath("packages")));
    ASSERT_TRUE(QFile::copy(Path(QStringLiteral("share/mime/packages/%1.xml").arg(kAppId)),
                            db.filePath("packages/nevaro.xml")));
    const Outcome r = RunWith(tool, {db.path()});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_TRUE(ReadFile(db.filePath("globs2")).contains("50:application/x-nevaro-history:*.qvd\n"));
    // The two bytes after ">0=" are the length of the value, high byte first: 8 for the eight
    // signature bytes. As the first of them is zero, the array needs an explicit length; without
    // one it would end there.
    EXPECT_TRUE(ReadFile(db.filePath("magic")).contains(
        QByteArray("[40:application/x-nevaro-history]\n>0=\x00\x08\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1\n", 46)));
    EXPECT_TRUE(ReadFile(db.filePath("subclasses")).contains("application/x-nevaro-history application/x-ole-storage\n"));
}

TEST_F(Install, DesktopEntryAndMetainfoPassTheirValidators)
{
    const QString desktopValidate = QStandardPaths::findExecutable("desktop-file-validate");
    const QString appstreamcli = QStandardPaths::findExecutable("appstreamcli");
    if (desktopValidate.isEmpty() || appstreamcli.isEmpty())
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) or appstreamcli (appstream) is not installed";
    Outcome r = RunWith(desktopValidate, {Path(QStringLiteral("share/applications/%1.desktop").arg(kAppId))});
    EXPECT_EQ(r.Status, 0) << r.Out.toStdString() << r.Err.toStdString();
    EXPECT_EQ(r.Out + r.Err, QString()); // not even a hint
    // Without --no-net the outcome would depend on the network and on the servers behind the links
    // in the metainfo.
    r = RunWith(appstreamcli, {"validate", "--no-net", "--no-color",
                               Path(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(kAppId))});
    EXPECT_EQ(r.Status, 0) << r.Out.toStdString() << r.Err.toStdString();
}

TEST_F(Install, InstalledCliTellsItsVersion)
{
    const Outcome r = RunWith(Path("bin/nevaro-cli"), {"--version"});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral("nevaro-cli " NEVARO_VERSION "\n"));
}

// An installed program keeps its history in the user's data folder and writes nothing into
// its installation, even where that is writable (here a DESTDIR; ~/.local for a user's install).
TEST_F(Install, ScanKeepsTheHistoryWithTheUser)
{
    QTemporaryDir home;
    {
        TestDb db(home.filePath(".config/google-chrome/Default/History"));
        db.Exec(kChromeSchema);
        // 13300000000000000 µs after 1601-01-01 is 2022-06-18 04:26:40 UTC.
        db.Exec("INSERT INTO urls(url,title,visit_count,last_visit_time) "
                "VALUES('https://installed.example/','Installed',3,13300000000000000)");
    }
    struct Case {
        QString XdgDataHome; // empty: unset
        QString Folder;
    };
    const Case cases[] = {
        {QString(), home.filePath(".local/share/Nevaro")},
        {home.filePath("data"), home.filePath("data/Nevaro")},
    };
    // Taken before the first run and compared after each case, so a file that the program adds to
    // its installation is noticed in the case that added it.
    const QStringList installation = Listing(Root());
    for (const Case &c : cases) {
        // The variables set to empty keep the settings of whoever runs the tests from leading the
        // scan to other browsers' data or another history folder.
        const QMap<QString, QString> env = {{"HOME", home.path()}, {"XDG_DATA_HOME", c.XdgDataHome},
                                            {"XDG_CONFIG_HOME", ""}, {"CHROME_CONFIG_HOME", ""},
                                            {"NEVARO_HISTORY_DIR", ""}};
        const Outcome scan = RunWith(Path("bin/nevaro-cli"), {"scan", "--utc"}, env);
        ASSERT_EQ(scan.Status, 0) << scan.Err.toStdString();
        EXPECT_TRUE(scan.Out.contains("\nGoogle Chrome: 1\n")) << scan.Out.toStdString();

        const QStringList written = QDir(c.Folder).entryList({"*.qvd"}, QDir::Files);
        // Both cases share one home but expect different folders, so the second finds its folder
        // without the first one's file and again has to write exactly one.
        ASSERT_EQ(written.size(), 1) << c.Folder.toStdString();
        const QString file = c.Folder + '/' + written[0];
        EXPECT_TRUE(scan.Out.endsWith("History file: " + file + "\n")) << scan.Out.toStdString();

        const Outcome dump = RunWith(Path("bin/nevaro-cli"), {"dump", file}, env);
        ASSERT_EQ(dump.Status, 0) << dump.Err.toStdString();
        EXPECT_TRUE(dump.Out.contains("\t3\t\t2022-06-18 04:26:40.000\tInstalled\thttps://installed.example/\t"))
            << dump.Out.toStdString();
        EXPECT_EQ(Listing(Root()), installation);
    }
}

// No path of this build's source or build folder is compiled into what is installed, so the
// installed program finds nothing there, whatever is left of the build.
TEST_F(Install, NothingNamesTheSourceOrBuildFolder)
{
#ifdef NEVARO_SANITIZED
    GTEST_SKIP() << "sanitizer instrumentation names the source files in the programs it builds";
#endif
    const QByteArray source = QByteArray(NEVARO_SOURCE_DIR);
    const QByteArray build = QByteArray(NEVARO_BINARY_DIR);
    // Hidden files and subfolders are included, as a path could sit in a file of either kind. The
    // search is on raw bytes, so it covers programs as well as text.
    QDirIterator it(Root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        const QByteArray data = ReadFile(file);
        EXPECT_FALSE(data.contains(source)) << file.toStdString();
        EXPECT_FALSE(data.contains(build)) << file.toStdString();
        ++files;
    }
    // An empty tree would pass the loop without a single check. The tests above name 21 files by
    // themselves, 12 in the list of places and nine icons, so the bound is met by a whole
    // installation.
    EXPECT_GE(files, 19);
}
