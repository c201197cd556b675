// nevaro-cli scan --profile finds folders whose names are not UTF-8, given on the command line,
// named by profiles.ini or met in a search, and leaves no alias behind.
#include "tests/HistoryFixtures.h"
#include "tests/NativeNameFiles.h"
#include <QRegularExpression>

using namespace fixtures;

namespace {
// 0xFF and 0xFE occur nowhere in valid UTF-8, so a QString path cannot carry this name and get the
// same two bytes back. Paths holding it are therefore built and passed as QByteArray.
const QByteArray kName = "\xFF\xFE";

// Writes two pages with one visit time each, which gives the count of 2 expected from a scan and
// the three lines expected from a read. The database object goes out of scope on return, so the
// file is no longer held when the caller renames a folder above it.
void MakeChromium(const QString &APath)
{
    TestDb db(APath);
    db.Exec(kChromeSchema);
    db.Exec("INSERT INTO urls(url,title,visit_count,last_visit_time) VALUES('https://a/','A',2,13000000000000000);"
            "INSERT INTO urls(url,title,visit_count,last_visit_time) VALUES('https://b/','B',1,13000000001000000)");
}

// One page with two visits a second apart. The tests expect 2 for it as well, because Firefox
// history is counted by visit and not by page.
void MakeFirefox(const QString &APath)
{
    TestDb db(APath);
    db.Exec(kFirefoxSchema);
    db.Exec("INSERT INTO moz_places(id,url,title,visit_count) VALUES(1,'https://a/','A',2);"
            "INSERT INTO moz_historyvisits(id,place_id,visit_date) VALUES(4,1,1600000000000000);"
            "INSERT INTO moz_historyvisits(id,place_id,visit_date) VALUES(5,1,1600000001000000)");
}

// Takes the number from the first report line that is exactly "<browser>: <digits>". Gives -1 when
// there is no such line, so a browser missing from the report differs from one listed with 0. The
// name goes into the pattern unescaped, so it must hold no regular expression characters.
int CountOf(const QString &AReport, const char *ABrowser)
{
    const QRegularExpression re(QStringLiteral("^%1: (\\d+)$").arg(QString::fromUtf8(ABrowser)),
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(AReport);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Runs a verbose scan of one profile without saving. The profile stays in bytes all the way to the
// command line, and "home" and "t" lie beside the "Users" tree the cases build, so they are not
// part of what is scanned.
ProgramRun Scan(const QString &ATmp, const QByteArray &AProfile)
{
    QDir().mkpath(ATmp + QStringLiteral("/home"));
    // A temporary folder used by nothing else: whatever is listed in it after the run was left
    // there by the command.
    QDir().mkpath(ATmp + QStringLiteral("/t"));
    QMap<QString, QString> env{{QStringLiteral("HOME"), ATmp + QStringLiteral("/home")},
                               {QStringLiteral("TMPDIR"), ATmp + QStringLiteral("/t")}};
    // Moving HOME is not enough, since the XDG variables take precedence over the folders below
    // it. All four are overridden so that the settings of the machine running the tests do not
    // steer the scan.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "CHROME_CONFIG_HOME", "NEVARO_HISTORY_DIR"})
        env.insert(QString::fromLatin1(name), QString());
    return RunNative(CliPath(), {"-v", "scan", "--profile", AProfile, "--no-save"}, env);
}
} // namespace

TEST(NativeNamesScan, FoldersNamedWithBytesThatAreNotUtf8AreFound)
{
    struct Case {
        const char *What;
        const char *Browser;
        // Builds the profile below "<tmp>/Users/Alice" and gives the bytes of the folder to scan.
        std::function<QByteArray(const QString &)> Build;
    };
    // Each builder first makes its files under plain names and only then renames one folder to the
    // raw bytes, because the helpers that create files take QString paths.
    const Case cases[] = {
        {"the profile folder itself", "Google Chrome",
         [](const QString &AUsers) {
             MakeChromium(AUsers + QStringLiteral("/Alice/AppData/Local/Google/Chrome/User Data/Default/History"));
             RenameToNative(AUsers + QStringLiteral("/Alice"), QFile::encodeName(AUsers) + '/' + kName);
             return QFile::encodeName(AUsers) + '/' + kName;
         }},
        {"a Firefox profile named by profiles.ini", "Mozilla Firefox",
         [](const QString &AUsers) {
             const QString firefox = AUsers + QStringLiteral("/Alice/AppData/Roaming/Mozilla/Firefox");
             MakeFirefox(firefox + QStringLiteral("/Profiles/x/places.sqlite"));
             // The ini file holds the raw bytes in its Path, and the folder is renamed to the same
             // bytes below. The profile is found only if they pass from the file to the file
             // system unchanged.
             WriteFile(firefox + QStringLiteral("/profiles.ini"),
                       "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/" + kName + "\r\n");
             RenameToNative(firefox + QStringLiteral("/Profiles/x"), QFile::encodeName(firefox) + "/Profiles/" + kName);
             return QFile::encodeName(AUsers) + "/Alice";
         }},
        {"an Opera folder met in the search", "Opera",
         [](const QString &AUsers) {
             // Nothing names the folder "x" to the program, so its raw name can only come from
             // listing the Opera folder.
             const QString opera = AUsers + QStringLiteral("/Alice/AppData/Roaming/Opera Software/Opera Stable");
             MakeChromium(opera + QStringLiteral("/x/History"));
             RenameToNative(opera + QStringLiteral("/x"), QFile::encodeName(opera) + '/' + kName);
             return QFile::encodeName(AUsers) + "/Alice";
         }},
    };
    for (const Case &c : cases) {
        QTemporaryDir tmp;
        const QByteArray profile = c.Build(tmp.path() + QStringLiteral("/Users"));
        const ProgramRun r = Scan(tmp.path(), profile);
        EXPECT_EQ(r.Status, 0) << c.What << ": " << r.Err.toStdString();
        EXPECT_EQ(CountOf(r.Out, c.Browser), 2) << c.What << ": " << r.Out.toStdString();
        // A total equal to the browser's own count shows that no profile was read twice, say by
        // its real path and by an alias, and that no other browser was found.
        EXPECT_EQ(CountOf(r.Out, "Total"), 2) << c.What;
        // Messages name the real folders, never an alias; the aliases are gone with the process.
        EXPECT_FALSE(r.Err.contains(QLatin1String("nevaro-names"))) << r.Err.toStdString();
        EXPECT_EQ(Listing(tmp.path() + QStringLiteral("/t")), QStringList()) << c.What;
        // Removes the tree by its byte names before QTemporaryDir cleans up, as that works with
        // QString names. The checks above are EXPECT and not ASSERT, so a failed one still gets
        // here.
        RemoveNativeTree(tmp.path());
    }
}

// An empty folder is refused with status 1, and the message writes each byte that is not UTF-8 as
// a backslash, "x" and two hex digits, so the two bytes appear as eight plain characters.
TEST(NativeNamesScan, MessageShowsTheBytesOfTheFolder)
{
    QTemporaryDir tmp;
    QDir().mkpath(tmp.filePath(QStringLiteral("plain")));
    const QByteArray folder = QFile::encodeName(tmp.path()) + '/' + kName;
    RenameToNative(tmp.filePath(QStringLiteral("plain")), folder);
    const ProgramRun r = Scan(tmp.path(), folder);
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Err.contains(tmp.path() + QStringLiteral("/\\xFF\\xFE: not a user folder")))
        << r.Err.toStdString();
    EXPECT_EQ(Listing(tmp.path() + QStringLiteral("/t")), QStringList());
    RemoveNativeTree(tmp.path());
}

// read takes its path as bytes, and a reader's skip line names the real file.
TEST(NativeNamesScan, ReadTakesThePathAsBytes)
{
    QTemporaryDir tmp;
    MakeChromium(tmp.filePath(QStringLiteral("x/History")));
    // 4096 bytes of "z" lack the SQLite header, so this file gives a skip line while its neighbour
    // in the same folder reads normally.
    WriteFile(tmp.filePath(QStringLiteral("x/Bad")), QByteArray(4096, 'z'));
    const QByteArray folder = QFile::encodeName(tmp.path()) + '/' + kName;
    // One rename moves both files under the raw name, so the good and the bad read below go
    // through the same folder.
    RenameToNative(tmp.filePath(QStringLiteral("x")), folder);
    QDir().mkpath(tmp.filePath(QStringLiteral("t")));
    const QMap<QString, QString> env{{QStringLiteral("TMPDIR"), tmp.filePath(QStringLiteral("t"))}};

    const ProgramRun good = RunNative(CliPath(), {"read", "chrome", folder + "/History"}, env);
    EXPECT_EQ(good.Status, 0) << good.Err.toStdString();
    EXPECT_EQ(good.Out.count(QLatin1Char('\n')), 3) << good.Out.toStdString();  // the header and two records

    // The skip line appears only with -v. It has to show the real folder in escaped form even if
    // the reader opened the file through an alias.
    const ProgramRun bad = RunNative(CliPath(), {"-v", "read", "chrome", folder + "/Bad"}, env);
    EXPECT_TRUE(bad.Err.contains(tmp.path() + QStringLiteral("/\\xFF\\xFE/Bad"))) << bad.Err.toStdString();
    EXPECT_FALSE(bad.Err.contains(QLatin1String("nevaro-names"))) << bad.Err.toStdString();
    EXPECT_EQ(Listing(tmp.filePath(QStringLiteral("t"))), QStringList());
    RemoveNativeTree(tmp.path());
}

// A history file made in such a folder lands there, and the report names it.
TEST(NativeNamesScan, HistoryFileInSuchAFolder)
{
    QTemporaryDir tmp;
    const QString users = tmp.path() + QStringLiteral("/Users");
    MakeChromium(users + QStringLiteral("/Alice/AppData/Local/Google/Chrome/User Data/Default/History"));
    const QByteArray folder = QFile::encodeName(tmp.path()) + '/' + kName;
    // Here the scanned profile has a plain name and only the output folder has the raw one, so
    // this tests writing through such a path, not finding it.
    MakeNativeFolder(folder);
    QDir().mkpath(tmp.filePath(QStringLiteral("t")));
    const QMap<QString, QString> env{{QStringLiteral("HOME"), tmp.path()}, {QStringLiteral("TMPDIR"), tmp.filePath(QStringLiteral("t"))}};
    const ProgramRun r =
        RunNative(CliPath(), {"scan", "--profile", QFile::encodeName(users) + "/Alice", "--out", folder + "/x.qvd"}, env);
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains(QStringLiteral("History file: %1/\\xFF\\xFE/x.qvd").arg(tmp.path()))) << r.Out.toStdString();
    // Checks the file from outside Qt: the script turns hex text back into the exact bytes of the
    // path. getsize raises if the file is not there, and the assertion fails if it is empty.
    RunPython(QStringLiteral("import os,sys; assert os.path.getsize(bytes.fromhex(sys.argv[1])) > 0"), {folder + "/x.qvd"});
    EXPECT_EQ(Listing(tmp.filePath(QStringLiteral("t"))), QStringList());
    RemoveNativeTree(tmp.path());
}

// Two user folders whose names differ only in bytes that are not UTF-8 get two history files,
// named with those bytes as %HH.
TEST(NativeNamesScan, SuchFoldersGetHistoryFilesOfTheirOwn)
{
    QTemporaryDir tmp;
    const QString users = tmp.path() + QStringLiteral("/Users");
    const QString history = tmp.path() + QStringLiteral("/hist");
    QDir().mkpath(history);
    QDir().mkpath(tmp.filePath(QStringLiteral("t")));
    const QMap<QString, QString> env{{QStringLiteral("HOME"), tmp.path()},
                                     {QStringLiteral("TMPDIR"), tmp.filePath(QStringLiteral("t"))},
                                     {QStringLiteral("NEVARO_HISTORY_DIR"), history}};
    for (const QByteArray &name : {QByteArray("Al\xFF%"), QByteArray("Al\xFE%")}) {
        MakeChromium(users + QStringLiteral("/x/AppData/Local/Google/Chrome/User Data/Default/History"));
        RenameToNative(users + QStringLiteral("/x"), QFile::encodeName(users) + '/' + name);
        const ProgramRun r = RunNative(CliPath(), {"scan", "--profile", QFile::encodeName(users) + '/' + name}, env);
        EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    }
    QStringList files = QDir(history).entryList(QDir::Files);
    for (QString &f : files)
        f = f.mid(f.indexOf(QLatin1Char('_')));
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("_AL%FE%25.qvd"), QStringLiteral("_AL%FF%25.qvd")}));
    RemoveNativeTree(tmp.path());
}
