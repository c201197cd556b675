// What nevaro-cli says on standard error: every source it could not read is named, and no path or
// stored text reaches the terminal with its control characters.
#include "model/Zentu_SS.h"
#include "tests/HistoryFixtures.h"
#include "tests/TestBrowser.h"

using namespace fixtures;

namespace {
// A title-setting sequence a terminal would run: ESC ] 0 ; ... BEL.
const QString kEvil = QStringLiteral("\x1b]0;owned\x07");
const QString kEvilShown = QStringLiteral("\\x1b]0;owned\\x07");

// A home of its own with a Chrome History at APath below it, and the environment of a scan of it.
struct ScanHome {
    QTemporaryDir Tmp;
    QString Home;
    QMap<QString, QString> Env;
    explicit ScanHome(const QString &AHomeName = QStringLiteral("home"))
    {
        Home = Tmp.path() + QLatin1Char('/') + AHomeName;
        QDir().mkpath(Home);
        QDir().mkpath(Tmp.path() + QStringLiteral("/t"));
        Env = {{QStringLiteral("HOME"), Home},
               {QStringLiteral("TMPDIR"), Tmp.path() + QStringLiteral("/t")},
               {QStringLiteral("XDG_CACHE_HOME"), Tmp.path() + QStringLiteral("/cache")},
               {QStringLiteral("NEVARO_HISTORY_DIR"), Tmp.path() + QStringLiteral("/hist")}};
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "CHROME_CONFIG_HOME"})
            Env.insert(QString::fromLatin1(name), QString());
    }
    QString ChromeHistory() const { return Home + QStringLiteral("/.config/google-chrome/Default/History"); }
};

void MakeChromeHistory(const QString &APath)
{
    TestDb db(APath);
    db.Exec(kChromeSchema);
    db.Exec("INSERT INTO urls(url,title,visit_count,last_visit_time) VALUES('https://a/','A',1,13000000000000000)");
}

// A history file whose Chrome stream starts as zlib data and does not decode.
void MakeDamagedHistoryFile(const QString &APath)
{
    TestBrowser chrome(bidChrome);
    TURLRecord r;
    r.LastVisited = 45000;
    r.URL = QStringLiteral("https://a/");
    chrome.AddRecord(r);
    bool header = true;
    chrome.SaveToStorage(APath, header, 1, QString(), ZCodeStream);
    TStructuredStorage root(nullptr, StgOpenStorage(APath, STGM_OPEN_READWRITE));
    root.DeleteElement(QStringLiteral("Chrome"));
    std::unique_ptr<TStorageStream> s(root.OpenStream(QStringLiteral("Chrome\\History"), STGM_OPEN_READWRITE, true));
    const QByteArray garbage = QByteArray("\x78\x9c", 2) + QByteArray(64, '\xff');
    s->Write(garbage.constData(), garbage.size());
    s.reset();
    root.Commit();
}
} // namespace

// A History above the copy limit is a source that could not be read: named, with the reason, and
// the scan exits 3 (the sparse file's apparent size counts).
TEST(Messages, SourceAboveTheCopyLimitIsNamed)
{
    ScanHome home;
    MakeChromeHistory(home.ChromeHistory());
    {
        QFile big(home.ChromeHistory());
        ASSERT_TRUE(big.open(QIODevice::ReadWrite));
        ASSERT_TRUE(big.resize(qint64(3) << 20));
    }
    home.Env.insert(QStringLiteral("NEVARO_MAX_COPY_MB"), QStringLiteral("1"));
    const ProgramRun r = RunWith(CliPath(), {QStringLiteral("scan"), QStringLiteral("--no-save")}, home.Env);
    EXPECT_EQ(r.Status, 3) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("nevaro-cli: Google Chrome: %1: not read: ").arg(home.ChromeHistory())))
        << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("above the copy limit"))) << r.Err.toStdString();
    EXPECT_TRUE(Listing(home.Tmp.path() + QStringLiteral("/t")).isEmpty());
}

// Each kind of message, with a path that holds a terminal's control sequence: it reaches stderr
// escaped as the listings escape it.
TEST(Messages, ControlCharactersInPathsAreEscaped)
{
    struct Case {
        const char *Kind;
        int Status;
        const char *Before;  // what the line says before the path (escaped)
        // Makes what the command needs in ATmp and gives its arguments.
        std::function<QStringList(const QString &ATmp)> Prepare;
    };
    const Case cases[] = {
        {"a source that could not be read", 3, "nevaro-cli: Google Chrome: ",
         [](const QString &ATmp) {
             WriteFile(ATmp + QStringLiteral("/.config/google-chrome/Default/History"), QByteArray(4096, 'z'));
             return QStringList{QStringLiteral("scan"), QStringLiteral("--no-save")};
         }},
        {"the -v lines", 3, "readers: ",
         [](const QString &ATmp) {
             WriteFile(ATmp + QStringLiteral("/.config/google-chrome/Default/History"), QByteArray(4096, 'z'));
             return QStringList{QStringLiteral("-v"), QStringLiteral("scan"), QStringLiteral("--no-save")};
         }},
        {"a damaged stream", 3, "nevaro-cli: the Chrome history stored in ",
         [](const QString &ATmp) {
             MakeDamagedHistoryFile(ATmp + QStringLiteral("/damaged.qvd"));
             return QStringList{QStringLiteral("dump"), ATmp + QStringLiteral("/damaged.qvd")};
         }},
        {"info on a file that is not a history file", 1, "nevaro-cli: ",
         [](const QString &ATmp) {
             WriteFile(ATmp + QStringLiteral("/text.qvd"), "text");
             return QStringList{QStringLiteral("info"), ATmp + QStringLiteral("/text.qvd")};
         }},
        {"a missing file", 1, "nevaro-cli: ",
         [](const QString &ATmp) { return QStringList{QStringLiteral("dump"), ATmp + QStringLiteral("/none.qvd")}; }},
        {"an unknown option", 2, nullptr,
         [](const QString &) { return QStringList{QStringLiteral("dump"), QStringLiteral("--") + kEvil}; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Kind);
        ScanHome home(kEvil);
        const ProgramRun r = RunWith(CliPath(), c.Prepare(home.Home), home.Env);
        EXPECT_EQ(r.Status, c.Status) << r.Err.toStdString();
        EXPECT_FALSE(r.Err.contains(QLatin1Char('\x1b'))) << r.Err.toStdString();
        EXPECT_FALSE(r.Err.contains(QLatin1Char('\x07'))) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(kEvilShown)) << r.Err.toStdString();
        if (c.Before) {
            const QString shownHome = home.Tmp.path() + QLatin1Char('/') + kEvilShown;
            EXPECT_TRUE(r.Err.contains(QLatin1String(c.Before) + shownHome)) << r.Err.toStdString();
        }
    }
}
