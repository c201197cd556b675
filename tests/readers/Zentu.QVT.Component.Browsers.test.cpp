#include "readers/Zentu.QVT.Component.Browsers.h"
#include "model/Zentu_SS.h"
#include "readers/ie/Zentu.QVT.Component.Edge.h"
#include "readers/ie/Zentu.QVT.Component.IE.h"
#include "readers/ie/Zentu.QVT.Lib.WebCache.h"
#include "tests/FakeEse.h"
#include "tests/HistoryFixtures.h"
#include "tests/TestBrowser.h"
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <set>

using fixtures::Listing;
using fixtures::ReadFile;
using fixtures::WriteFile;

namespace {
// Runs nevaro-cli with HOME pointed at a folder of the test's, so that no real user folder is read.
using CliRun = ProgramRun;

CliRun RunCli(const QString &AHome, const QStringList &AArgs)
{
    QMap<QString, QString> env{{QStringLiteral("HOME"), AHome}};
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "CHROME_CONFIG_HOME", "NEVARO_HISTORY_DIR"})
        env.insert(QString::fromLatin1(name), QString());
    return RunWith(CliPath(), AArgs, env);
}

void Place(const QString &ASource, const QString &ATarget)
{
    QDir().mkpath(QFileInfo(ATarget).absolutePath());
    ASSERT_TRUE(QFile::copy(ASource, ATarget)) << ATarget.toStdString();
    QFile(ATarget).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// "Google Chrome: 55" lines of the scan's report.
int CountOf(const QString &AReport, const QString &ABrowser)
{
    const QRegularExpression re(QStringLiteral("^%1: (\\d+)$").arg(QRegularExpression::escape(ABrowser)),
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(AReport);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

int MembersSum(const QString &AReport)
{
    int sum = 0;
    for (int id = 0; id < BrowserIDCount; ++id)
        sum += qMax(0, CountOf(AReport, BrowserNames[TBrowserID(id)]));
    return sum;
}

QStringList DumpLines(const QString &AHome, const QString &AFile)
{
    const CliRun r = RunCli(AHome, {"dump", AFile});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    QStringList lines = r.Out.split('\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst(); // the header line
    return lines;
}

int OperaVisits(const QString &AFile)
{
    QFile f(AFile);
    f.open(QIODevice::ReadOnly);
    return int(f.readAll().split('\n').size() / 4);
}

// What olefile lists of a compound file: one "a/b" path per line.
QStringList OlefileList(const QString &AFile)
{
    QString out, err;
    const int status = RunProgram("/usr/bin/python3", {"-c",
        "import olefile,sys\n"
        "ole = olefile.OleFileIO(sys.argv[1])\n"
        "for e in ole.listdir(streams=True, storages=True): print('/'.join(e))\n", AFile}, &out, &err);
    EXPECT_EQ(status, 0) << err.toStdString();
    return out.split('\n', Qt::SkipEmptyParts);
}

// Names and contents of everything below AFolder.
QByteArray TreeDigest(const QString &AFolder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &name : Listing(AFolder)) {
        hash.addData(name.toUtf8());
        if (QFileInfo(QDir(AFolder).filePath(name)).isFile())
            hash.addData(ReadFile(QDir(AFolder).filePath(name)));
    }
    return hash.result();
}
} // namespace

TEST(Browsers, MembersInMemberOrderAndCountsOutsideTheTable)
{
    TQVT_Browsers browsers(nullptr);
    const QList<TQVT_Browser *> members = browsers.Members();
    ASSERT_EQ(members.size(), 12);
    const TBrowserID order[] = {bidIE, bidEdge, bidFirefox, bidChrome, bidOpera, bidSafari, bidVivaldi,
                                bidYandex, bidSeaMonkey, bidPaleMoon, bidEdgeChromium, bidBrave};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(members[i]->BrowserID(), order[i]) << i;
        EXPECT_EQ(members[i]->parent(), &browsers);
    }
    EXPECT_EQ(browsers.BrowserID(), bidNone);
    EXPECT_EQ(browsers.StorageFolder(), "Talvenor");
    EXPECT_EQ(browsers.GetBRC(bidNone), 0);
    EXPECT_EQ(browsers.GetBRC(TBrowserID(12)), 0);
    EXPECT_TRUE(browsers.GetEXE(bidNone).isEmpty());
    EXPECT_TRUE(browsers.GetEXE(TBrowserID(12)).isEmpty());
}

namespace {
// A list saved under a browser's folder, as a member would save it.
class StoredList : public TQVT_Browser {
public:
    explicit StoredList(TBrowserID AID) : TQVT_Browser(nullptr) { SetBrowserID(AID); }
    void RefreshData() override {}
};

TURLRecord Visit(TDateTime ALast, const QString &AURL)
{
    TURLRecord r;
    r.LastVisited = ALast;
    r.URL = AURL;
    r.VisitCount = 1;
    return r;
}
} // namespace

// The viewer's load waits for a writer's lock, held here by another process for two seconds,
// instead of failing at once with the share violation.
TEST(Browsers, LoadWaitsForAWritersLock)
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath("held.qvd");
    StoredList chrome(bidChrome);
    chrome.AddRecord(Visit(45000.5, "https://held.example/"));
    bool writeHeader = true;
    chrome.SaveToStorage(file, writeHeader, 1, "", ZCodeStream);
    QProcess lock;
    lock.start("/usr/bin/python3", {"-c",
                                    "import fcntl, sys, time\n"
                                    "f = open(sys.argv[1], 'rb')\n"
                                    "fcntl.flock(f, fcntl.LOCK_EX)\n"
                                    "print('locked', flush=True)\n"
                                    "time.sleep(2)\n",
                                    file});
    ASSERT_TRUE(lock.waitForReadyRead(30000));
    ASSERT_EQ(lock.readLine().trimmed(), QByteArray("locked"));
    TQVT_Browsers browsers(nullptr);
    bool readHeader = true;
    EXPECT_NO_THROW(browsers.LoadFromStorage(file, readHeader, ZDecodeStream));
    EXPECT_EQ(browsers.GetBRC(bidChrome), 1);
    lock.waitForFinished(30000);
}

TEST(Browsers, LoadMergesMembersAndTalvenorAndRefusesToAppend)
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath("part.qvd");
    StoredList chrome(bidChrome), firefox(bidFirefox), talvenor(bidNone);
    chrome.AddRecord(Visit(45000.5, "https://same.example/"));
    chrome.AddRecord(Visit(45001.5, "https://chrome.example/"));
    firefox.AddRecord(Visit(45000.75, "https://same.example/"));
    talvenor.AddRecord(Visit(45000.25, "https://talvenor.example/"));
    bool writeHeader = true;
    chrome.SaveToStorage(file, writeHeader, 1, "", ZCodeStream);
    firefox.SaveToStorage(file, writeHeader, 1, "", ZCodeStream);
    talvenor.SaveToStorage(file, writeHeader, 1, "", ZCodeStream);

    TQVT_Browsers browsers(nullptr);
    bool readHeader = true;
    browsers.LoadFromStorage(file, readHeader, ZDecodeStream);
    EXPECT_FALSE(readHeader);
    EXPECT_FALSE(browsers.LiveData());
    ASSERT_EQ(browsers.RecordCount(), 4);
    EXPECT_EQ(browsers.GetBRC(bidChrome), 2);
    EXPECT_EQ(browsers.GetBRC(bidFirefox), 1);
    EXPECT_EQ(browsers.GetBRC(bidSafari), 0);
    // Oldest first; the same address from two members stays twice, with each member's identifier.
    EXPECT_EQ(browsers.GetRecord(0).Browser, bidNone);
    EXPECT_EQ(browsers.GetRecord(1).Browser, bidChrome);
    EXPECT_EQ(browsers.GetRecord(2).Browser, bidFirefox);
    EXPECT_EQ(browsers.GetRecord(1).URL, browsers.GetRecord(2).URL);
    EXPECT_EQ(browsers.GetRecord(3).URL, "https://chrome.example/");
    for (TQVT_Browser *member : browsers.Members())
        EXPECT_FALSE(member->LiveData());

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    writeHeader = true;
    EXPECT_THROW(browsers.AppendToStorage(file, writeHeader, 1, "", ZCodeStream, ZDecodeStream), EAbort);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

namespace {
// ACount times from AStart, ASeconds apart.
std::vector<TDateTime> Times(TDateTime AStart, double ASeconds, int ACount)
{
    std::vector<TDateTime> times;
    for (int i = 0; i < ACount; ++i)
        times.push_back(AStart + i * ASeconds / 86400);
    return times;
}
} // namespace

// Members' lists merge into the order a sort of them all gives: lists that interleave, and lists
// with a visit of one at the time of a visit of another, whose order only the sort fixes.
namespace {
// A history file whose Chrome and Firefox streams hold one visit at each of the times given.
void SaveChromeAndFirefox(const QString &AFile, const std::vector<TDateTime> &AChrome,
                          const std::vector<TDateTime> &AFirefox)
{
    StoredList chrome(bidChrome), firefox(bidFirefox);
    for (const TDateTime t : AChrome)
        chrome.AddRecord(Visit(t, QStringLiteral("https://chrome.example/%1").arg(t)));
    for (const TDateTime t : AFirefox)
        firefox.AddRecord(Visit(t, QStringLiteral("https://firefox.example/%1").arg(t)));
    bool writeHeader = true;
    chrome.SaveToStorage(AFile, writeHeader, 1, "", ZCodeStream);
    firefox.SaveToStorage(AFile, writeHeader, 1, "", ZCodeStream);
}
} // namespace

TEST(Browsers, MergedListIsTheSortOfTheMembersLists)
{
    const struct {
        const char *Name;
        std::vector<TDateTime> Chrome, Firefox;
    } cases[] = {
        {"interleaved", {45000.1, 45000.3, 45000.5, 45002.0}, {45000.2, 45000.4, 45001.0}},
        {"one after the other", {45000.1, 45000.2}, {45001.1, 45001.2, 45001.3}},
        {"a visit at the same time in both", {45000.1, 45000.3, 45000.5}, {45000.2, 45000.3, 45000.4}},
        {"one member empty", {}, {45000.2, 45000.4}},
        // Many slices of the copy, merged and (with one shared time) sorted.
        {"many interleaved", Times(45000, 2.0, 150000), Times(45000.5 / 86400 + 45000, 2.0, 90000)},
        {"many with a shared time", Times(45000, 2.0, 100000), Times(45000, 3.0, 80000)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir tmp;
        const QString file = tmp.filePath("merge.qvd");
        SaveChromeAndFirefox(file, c.Chrome, c.Firefox);

        TQVT_Browsers browsers(nullptr);
        bool readHeader = true;
        browsers.LoadFromStorage(file, readHeader, ZDecodeStream);
        // The members' lists one after the other, in member order, sorted.
        TestBrowser all;
        for (const TQVT_Browser *member : browsers.Members())
            for (int i = 0; i < member->RecordCount(); ++i)
                all.AddRecord(member->RecordAt(i));
        all.Sort(false);
        ASSERT_EQ(browsers.RecordCount(), all.RecordCount());
        for (int i = 0; i < all.RecordCount(); ++i)
            ASSERT_EQ(browsers.RecordAt(i).URL, all.RecordAt(i).URL) << i;
    }
}

// The merged list holds no copies: its rows are the members' records, whose marks and checks a
// search and a check through it set; handing the list over leaves the members' lists as they were.
TEST(Browsers, MergedListRefersToTheMembersRecords)
{
    const struct {
        const char *Name;
        std::vector<TDateTime> Chrome, Firefox;
    } cases[] = {
        {"merged in strict order", {45000.1, 45000.3}, {45000.2, 45000.4, 45000.5}},
        {"sorted, with a shared time", {45000.1, 45000.3}, {45000.3, 45000.2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir tmp;
        const QString file = tmp.filePath("refer.qvd");
        SaveChromeAndFirefox(file, c.Chrome, c.Firefox);

        TQVT_Browsers browsers(nullptr);
        bool readHeader = true;
        browsers.LoadFromStorage(file, readHeader, ZDecodeStream);
        std::set<const TURLRecord *> owned;
        for (const TQVT_Browser *member : browsers.Members())
            for (int i = 0; i < member->RecordCount(); ++i)
                owned.insert(&member->RecordAt(i));
        ASSERT_EQ(browsers.RecordCount(), int(owned.size()));
        std::set<const TURLRecord *> rows;
        for (int i = 0; i < browsers.RecordCount(); ++i)
            rows.insert(&browsers.RecordAt(i));
        EXPECT_EQ(rows, owned);

        browsers.Search(QStringLiteral("firefox"));
        browsers.SetChecked(0, true);
        for (int i = 0; i < browsers.RecordCount(); ++i) {
            const TURLRecord &r = browsers.RecordAt(i);
            EXPECT_EQ(r._Marked, r.Browser == bidFirefox) << i;
            EXPECT_EQ(r._Checked, i == 0) << i;
        }

        EXPECT_TRUE(browsers.TakeRecords().isEmpty());
        EXPECT_EQ(browsers.RecordCount(), 0);
        EXPECT_EQ(browsers.GetBRC(bidChrome), int(c.Chrome.size()));
        EXPECT_EQ(browsers.GetBRC(bidFirefox), int(c.Firefox.size()));
    }
}

TEST(BrowsersScan, LinuxHomeAccumulatesWithoutDuplicates)
{
    NEVARO_FIXTURE_OR_SKIP(chrome, "chrome/History");
    NEVARO_FIXTURE_OR_SKIP(places, "firefox/places.sqlite");
    NEVARO_FIXTURE_OR_SKIP(opera, "opera/global_history.dat");
    QTemporaryDir tmp;
    const QString home = tmp.filePath("home");
    const QString chromeCopy = home + "/.config/google-chrome/Default/History";
    Place(chrome, chromeCopy);
    Place(places, home + "/.mozilla/firefox/a1.default/places.sqlite");
    Place(places, home + "/.mozilla/firefox/b2.work/places.sqlite");
    WriteFile(home + "/.mozilla/firefox/profiles.ini",
              "[General]\nStartWithLastProfile=1\n\n"
              "[Profile0]\nName=default\nIsRelative=1\nPath=a1.default\nDefault=1\n\n"
              "[Profile1]\nName=work\nIsRelative=1\nPath=b2.work\n");
    Place(opera, home + "/.config/opera/global_history.dat");
    const QString file = tmp.filePath("history.qvd");

    CliRun first = RunCli(home, {"scan", "--out", file, "--utc"});
    ASSERT_EQ(first.Status, 0) << first.Err.toStdString();
    EXPECT_EQ(CountOf(first.Out, "Google Chrome"), 55);
    EXPECT_EQ(CountOf(first.Out, "Mozilla Firefox"), 2);
    EXPECT_EQ(CountOf(first.Out, "Opera"), OperaVisits(opera));
    const int total = CountOf(first.Out, "Total");
    EXPECT_EQ(total, MembersSum(first.Out));

    // The header and the twelve sub-storages, each with its stream.
    const QStringList entries = OlefileList(file);
    EXPECT_TRUE(entries.contains("\x05SummaryInformation"));
    for (const char *folder : {"IE", "Edge", "Firefox", "Chrome", "Opera", "Safari", "Vivaldi", "Yandex",
                               "SeaMonkey", "PaleMoon", "Edge-Chromium", "Brave"})
        EXPECT_TRUE(entries.contains(QString("%1/History").arg(folder))) << folder;
    EXPECT_EQ(DumpLines(home, file).size(), total);

    // A second scan finds nothing newer than what is stored.
    const CliRun second = RunCli(home, {"scan", "--out", file, "--utc"});
    ASSERT_EQ(second.Status, 0) << second.Err.toStdString();
    EXPECT_EQ(DumpLines(home, file).size(), total);

    // One new visit, ten seconds after Chrome's newest, is appended exactly once.
    QString err;
    ASSERT_EQ(RunProgram("sqlite3", {chromeCopy,
        "insert into urls(url,title,visit_count,last_visit_time) "
        "select 'https://new.example/','New',1,max(last_visit_time)+10000000 from urls"}, nullptr, &err), 0)
        << err.toStdString();
    const CliRun third = RunCli(home, {"scan", "--out", file, "--utc"});
    ASSERT_EQ(third.Status, 0) << third.Err.toStdString();
    const QStringList lines = DumpLines(home, file);
    EXPECT_EQ(lines.size(), total + 1);
    EXPECT_EQ(lines.filter("https://new.example/").size(), 1);
}

TEST(BrowsersScan, WindowsProfileIsReadAndLeftUntouched)
{
    NEVARO_FIXTURE_OR_SKIP(chrome, "chrome/History");
    NEVARO_FIXTURE_OR_SKIP(places, "firefox/places.sqlite");
    NEVARO_FIXTURE_OR_SKIP(indexdat, "msie/index.dat");
    NEVARO_FIXTURE_OR_SKIP(safari, "safari/History.plist");
    QTemporaryDir tmp;
    const QString profile = tmp.filePath("Users/Alice");
    Place(chrome, profile + "/AppData/Local/Google/Chrome/User Data/Default/History");
    Place(places, profile + "/AppData/Roaming/Mozilla/Firefox/Profiles/x1.default/places.sqlite");
    WriteFile(profile + "/AppData/Roaming/Mozilla/Firefox/profiles.ini",
              "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/x1.default\r\n");
    Place(indexdat, profile + "/AppData/Local/Microsoft/Windows/History/History.IE5/index.dat");
    Place(safari, profile + "/AppData/Roaming/Apple Computer/Safari/History.plist");
    const QByteArray before = TreeDigest(profile);

    const QString home = tmp.filePath("home");
    QDir().mkpath(home);
    const QString file = tmp.filePath("alice.qvd");
    const CliRun r = RunCli(home, {"scan", "--profile", profile, "--out", file});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(CountOf(r.Out, "Google Chrome"), 55);
    EXPECT_EQ(CountOf(r.Out, "Mozilla Firefox"), 1);
    EXPECT_GT(CountOf(r.Out, "Microsoft Internet Explorer"), 0);
    EXPECT_GT(CountOf(r.Out, "Apple Safari"), 0);
    EXPECT_EQ(CountOf(r.Out, "Total"), MembersSum(r.Out));
    EXPECT_EQ(TreeDigest(profile), before) << "the examined profile was changed";
}

// A scan of a profile with -v names what it passed over: a profile that profiles.ini lists but
// that is not there, and the folders of browsers the profile does not have.
TEST(BrowsersScan, VerboseNamesWhatItSkipped)
{
    QTemporaryDir tmp;
    const QString profile = tmp.filePath("Users/Bob");
    const QString ini = profile + "/AppData/Roaming/Mozilla/Firefox/profiles.ini";
    WriteFile(ini, "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/gone.default\r\n");
    QDir().mkpath(profile + "/AppData/Local");
    const QString home = tmp.filePath("home");
    QDir().mkpath(home);
    const CliRun r = RunCli(home, {"-v", "scan", "--profile", profile, "--no-save"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("readers: %1: profile 'Profiles/gone.default' skipped: ").arg(ini)))
        << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral(" in the profile: nothing of Vivaldi read")))
        << r.Err.toStdString();
    const CliRun quiet = RunCli(home, {"scan", "--profile", profile, "--no-save"});
    EXPECT_FALSE(quiet.Err.contains(QStringLiteral("readers:"))) << quiet.Err.toStdString();
}

TEST(BrowsersScan, BadArgumentsWriteNothing)
{
    QTemporaryDir tmp;
    const QString home = tmp.filePath("home");
    QDir().mkpath(home);
    QDir().mkpath(tmp.filePath("plain"));
    const QString file = tmp.filePath("x.qvd");
    struct Case { QStringList args; int status; const char *message; };
    const Case cases[] = {
        {{"scan", "--profile", tmp.filePath("missing"), "--out", file}, 1, "no such folder"},
        {{"scan", "--profile", tmp.filePath("plain"), "--out", file}, 1, "not a user folder; looked for a Windows user profile"},
        {{"scan", "--out", tmp.filePath("nowhere/x.qvd")}, 1, "does not exist"},
        {{"scan", "--frobnicate"}, 2, "unknown argument"},
    };
    for (const Case &c : cases) {
        const CliRun r = RunCli(home, c.args);
        EXPECT_EQ(r.Status, c.status) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.Err.contains(c.message)) << r.Err.toStdString();
        EXPECT_FALSE(QFile::exists(file));
    }
}

TEST(BrowsersScan, ReadOnlyHistoryFileKeepsItsContents)
{
    QTemporaryDir tmp;
    const QString home = tmp.filePath("home");
    QDir().mkpath(home);
    const QString file = tmp.filePath("ro.qvd");
    ASSERT_EQ(RunCli(home, {"scan", "--out", file}).Status, 0);
    const QByteArray contents = ReadFile(file);
    // A read-only file is refused like the read-only attribute on Windows, to root as well.
    // It is refused before any browser is read: nothing is searched for.
    QFile::setPermissions(file, QFile::ReadOwner);
    EXPECT_TRUE(RunCli(home, {"-v", "scan", "--no-save"}).Err.contains("not searched"));
    const CliRun r = RunCli(home, {"-v", "scan", "--out", file});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Err.contains("cannot write")) << r.Err.toStdString();
    EXPECT_FALSE(r.Err.contains("not searched")) << r.Err.toStdString();
    EXPECT_EQ(ReadFile(file), contents);
}

TEST(BrowsersScan, HistoryFileHeldOpenElsewhereKeepsItsContents)
{
    QTemporaryDir tmp;
    const QString home = tmp.filePath("home");
    QDir().mkpath(home);
    const QString file = tmp.filePath("held.qvd");
    ASSERT_EQ(RunCli(home, {"scan", "--out", file}).Status, 0);
    const QByteArray contents = ReadFile(file);
    {
        const PStorage held = StgOpenStorage(file, STGM_OPEN_READWRITE);
        const CliRun r = RunCli(home, {"scan", "--out", file});
        EXPECT_EQ(r.Status, 1);
        EXPECT_TRUE(r.Err.contains("cannot write")) << r.Err.toStdString();
    }
    EXPECT_EQ(ReadFile(file), contents);
}

// A profile's WebCache database holds Internet Explorer's and the legacy Edge's history
// containers side by side. The scan lists Edge's visits under Edge only, Internet Explorer's
// under Internet Explorer only: each visit once.
TEST(BrowsersScan, WebCacheVisitsAreListedOnceInAProfileScan)
{
    QTemporaryDir tmp;
    const QString profile = tmp.filePath("Users/Alice");
    const QString folder = profile + "/AppData/Local/Microsoft/Windows/WebCache";
    WriteFile(folder + "/WebCacheV01.dat", "webcache");
    TFakeEse ese;
    TFakeWebCache::Fill(*ese.Add("webcache"),
        {{1, QStringLiteral("History"), QStringLiteral("C:\\Users\\Alice\\AppData\\Local\\Microsoft\\Windows\\History\\History.IE5\\"),
          {TFakeWebCache::Row(QStringLiteral("Visited: alice@http://ie.example/"), FileTime(1500000000), 1)}},
         {2, QStringLiteral("History"),
          QStringLiteral("C:\\Users\\Alice\\AppData\\Local\\Packages\\Microsoft.MicrosoftEdge_8wekyb3d8bbwe\\AC\\MicrosoftEdge\\History\\"),
          {TFakeWebCache::Row(QStringLiteral("Visited: alice@http://edge.example/"), FileTime(1500000100), 2)}}});

    TQVT_Browsers browsers(nullptr);
    TQVT_IE *ie = nullptr;
    TQVT_Edge *edge = nullptr;
    for (TQVT_Browser *member : browsers.Members()) {
        if (auto *i = dynamic_cast<TQVT_IE *>(member))
            ie = i;
        if (auto *e = dynamic_cast<TQVT_Edge *>(member))
            edge = e;
    }
    ASSERT_TRUE(ie && edge);
    for (TQVT_WebCache *wc : {ie->WebCache(), edge->WebCache()}) {
        wc->SetDatabaseOpener(ese.Opener());
        wc->SetTemp(tmp.filePath("temp/"));
    }
    browsers.SetProfileFolder(profile);
    browsers.RefreshData();

    ASSERT_EQ(ie->RecordCount(), 1);
    EXPECT_EQ(ie->RecordAt(0).URL, QStringLiteral("http://ie.example/"));
    ASSERT_EQ(edge->RecordCount(), 1);
    EXPECT_EQ(edge->RecordAt(0).URL, QStringLiteral("http://edge.example/"));
    QStringList urls;
    for (int i = 0; i < browsers.RecordCount(); ++i)
        urls << browsers.RecordAt(i).URL;
    EXPECT_EQ(urls, (QStringList{"http://ie.example/", "http://edge.example/"}));
}

namespace {
// Copies every file below ASource to the same place below ATarget.
void PlaceTree(const QString &ASource, const QString &ATarget)
{
    QDirIterator it(ASource, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        Place(file, ATarget + QLatin1Char('/') + QDir(ASource).relativeFilePath(file));
    }
}

// The sqlite3 command's answer to one query, one row a line, fields split by "|".
QStringList SqliteRows(const QString &ADatabase, const QString &AQuery)
{
    QString out, err;
    EXPECT_EQ(RunProgram("sqlite3", {QStringLiteral("-readonly"), ADatabase, AQuery}, &out, &err), 0) << err.toStdString();
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A Linux home in ATmp holding the Chromium user-data folder of AChromium ("Local State") under
// ~/.config/chromium and the Firefox folder of AFirefox (profiles.ini) under ~/.config/mozilla/firefox.
QString FixturesHome(const QTemporaryDir &ATmp, const QString &AChromium, const QString &AFirefox)
{
    const QString home = ATmp.filePath("home");
    PlaceTree(QFileInfo(AChromium).path(), home + "/.config/chromium");
    PlaceTree(QFileInfo(AFirefox).path(), home + "/.config/mozilla/firefox");
    return home;
}

} // namespace

// The fixtures laid out as a Linux home: Chromium's two profiles and Firefox 153's profile under
// ~/.config/mozilla/firefox; by page the Default profile gives 3 records, by visit 5 (its visits
// table), Profile 1 gives 2 and 3.
TEST(BrowsersScan, LinuxHomeEveryProfileAndEveryVisit)
{
    NEVARO_FIXTURE_OR_SKIP(chromium, "chromium-156/Local State");
    NEVARO_FIXTURE_OR_SKIP(firefox, "firefox-153/profiles.ini");
    QTemporaryDir tmp;
    const QString home = FixturesHome(tmp, chromium, firefox);

    const CliRun byPage = RunCli(home, {"scan", "--no-save", "--utc"});
    ASSERT_EQ(byPage.Status, 0) << byPage.Err.toStdString();
    EXPECT_EQ(CountOf(byPage.Out, "Google Chrome"), 3 + 2);
    EXPECT_EQ(CountOf(byPage.Out, "Mozilla Firefox"), 3);
    const CliRun byVisit = RunCli(home, {"scan", "--no-save", "--utc", "--every-visit"});
    ASSERT_EQ(byVisit.Status, 0) << byVisit.Err.toStdString();
    EXPECT_EQ(CountOf(byVisit.Out, "Google Chrome"), 5 + 3);
    EXPECT_EQ(CountOf(byVisit.Out, "Mozilla Firefox"), 3);

    // In memory each record names its profile as Local State does.
    ScopedEnv homeVar("HOME", home.toUtf8());
    ScopedEnv xdg("XDG_CONFIG_HOME", QByteArray()), chromeVar("CHROME_CONFIG_HOME", QByteArray());
    TQVT_Browsers browsers(nullptr);
    browsers.SetMembersConvertTimeToLocal(false);
    browsers.SetEveryVisit(true);
    browsers.RefreshData();
    EXPECT_TRUE(browsers.Failures().isEmpty());
    QMap<QString, int> perProfile;
    QStringList records;
    for (int i = 0; i < browsers.RecordCount(); ++i) {
        const TURLRecord &r = browsers.RecordAt(i);
        if (r.Browser != bidChrome)
            continue;
        ++perProfile[r.Profile];
        if (r.Profile == QLatin1String("Your Chromium"))
            records << QStringLiteral("%1|%2|%3|%4|%5|%6").arg(r._ID, r.URL, r.Title).arg(r.VisitCount)
                           .arg(FormatDateTime(r.LastVisited)).arg(r.FirstVisited);
    }
    EXPECT_EQ(perProfile, (QMap<QString, int>{{"Your Chromium", 5}, {"Person 1", 3}}));

    // Every visit as the sqlite3 command joins them: the visit's id and time, the page's address,
    // title and count, no first visit.
    QStringList expected;
    for (const QString &row : SqliteRows(home + "/.config/chromium/Default/History",
                                         "select visits.id, urls.url, urls.title, urls.visit_count, visits.visit_time "
                                         "from visits join urls on urls.id = visits.url")) {
        const QStringList f = row.split('|');
        ASSERT_EQ(f.size(), 5) << row.toStdString();
        expected << QStringLiteral("%1|%2|%3|%4|%5|0").arg(f[0], f[1], f[2], f[3])
                        .arg(FormatDateTime(ChromiumTimeToDateTime(false, f[4].toLongLong())));
    }
    records.sort();
    expected.sort();
    EXPECT_EQ(records, expected);
}

// A Windows profile with Chrome's second profile and Canary, Opera GX, Internet Explorer's
// protected-mode and daily index files (copies of the main one, so every visit counted once) and a
// Firefox profile named by an absolute path of the examined user.
TEST(BrowsersScan, WindowsProfileEveryPlace)
{
    NEVARO_FIXTURE_OR_SKIP(chrome, "chrome/History");
    NEVARO_FIXTURE_OR_SKIP(chromium, "chromium-156/Default/History");
    NEVARO_FIXTURE_OR_SKIP(places, "firefox/places.sqlite");
    NEVARO_FIXTURE_OR_SKIP(indexdat, "msie/index.dat");
    QTemporaryDir tmp;
    const QString home = tmp.filePath("home");
    QDir().mkpath(home);

    // Internet Explorer's count from its main index file alone.
    const QString alone = tmp.filePath("Users/Solo");
    Place(indexdat, alone + "/AppData/Local/Microsoft/Windows/History/History.IE5/index.dat");
    const CliRun solo = RunCli(home, {"scan", "--profile", alone, "--no-save"});
    ASSERT_EQ(solo.Status, 0) << solo.Err.toStdString();
    const int ieVisits = CountOf(solo.Out, "Microsoft Internet Explorer");
    ASSERT_GT(ieVisits, 0);

    const QString profile = tmp.filePath("Users/Alice");
    const QString local = profile + "/AppData/Local/";
    const QString roaming = profile + "/AppData/Roaming/";
    Place(chrome, local + "Google/Chrome/User Data/Profile 2/History");
    Place(chromium, local + "Google/Chrome SxS/User Data/Default/History");
    Place(chromium, roaming + "Opera Software/Opera GX Stable/History");
    const QString ie5 = local + "Microsoft/Windows/History/History.IE5/";
    Place(indexdat, ie5 + "index.dat");
    Place(indexdat, ie5 + "Low/index.dat");
    Place(indexdat, ie5 + "MSHist012026120120261202/index.dat");
    Place(places, roaming + "Mozilla/Firefox/Profiles/x1.default/places.sqlite");
    Place(places, roaming + "Mozilla/Firefox/Profiles/b0.bob/places.sqlite");
    WriteFile(roaming + "Mozilla/Firefox/profiles.ini",
              "[Profile0]\r\nIsRelative=0\r\nPath=C:\\Users\\alice\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\x1.default\r\n"
              "[Profile1]\r\nIsRelative=0\r\nPath=C:\\Users\\Bob\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\b0.bob\r\n"
              "[Profile2]\r\nIsRelative=0\r\nPath=C:\\Users\\Alice\\..\\Bob\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\b0.bob\r\n");
    const QByteArray before = TreeDigest(profile);

    const CliRun r = RunCli(home, {"-v", "scan", "--profile", profile, "--no-save"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(CountOf(r.Out, "Google Chrome"), 55 + 3);
    EXPECT_EQ(CountOf(r.Out, "Opera"), 3);
    EXPECT_EQ(CountOf(r.Out, "Microsoft Internet Explorer"), ieVisits);
    EXPECT_EQ(CountOf(r.Out, "Mozilla Firefox"), 1);
    EXPECT_TRUE(r.Err.contains("names the folder of user Bob")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("climbs out of the profile")) << r.Err.toStdString();
    EXPECT_EQ(TreeDigest(profile), before) << "the examined profile was changed";
}

// Opera comes fifth in member order; its damaged text history is named, what it read before the
// damage is kept, and every other browser is still read and saved.
TEST(BrowsersScan, DamagedMemberIsNamedAndTheOthersAreSaved)
{
    NEVARO_FIXTURE_OR_SKIP(chromium, "chromium-156/Default/History");
    NEVARO_FIXTURE_OR_SKIP(places, "firefox/places.sqlite");
    QTemporaryDir tmp;
    const QString home = tmp.filePath("home");
    Place(chromium, home + "/.config/google-chrome/Default/History");
    Place(chromium, home + "/.config/BraveSoftware/Brave-Browser/Default/History");
    Place(places, home + "/.mozilla/firefox/a1.default/places.sqlite");
    WriteFile(home + "/.mozilla/firefox/profiles.ini", "[Profile0]\nPath=a1.default\n");
    // Six lines: one whole group, then a title and an address without their time line (index 6).
    const QString dat = home + "/.config/opera/global_history.dat";
    WriteFile(dat, "First\nhttps://first.example/\n1700000000\n-1\nSecond\nhttps://second.example/\n");
    const QString file = tmp.filePath("history.qvd");

    const CliRun r = RunCli(home, {"scan", "--out", file, "--utc"});
    EXPECT_EQ(r.Status, 3) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("nevaro-cli: Opera: " + dat + ": not a text history (line 6 of 6 missing)\n"))
        << r.Err.toStdString();
    EXPECT_EQ(CountOf(r.Out, "Opera"), 1);
    EXPECT_EQ(CountOf(r.Out, "Google Chrome"), 3);
    EXPECT_EQ(CountOf(r.Out, BrowserNames[bidBrave]), 3);
    EXPECT_EQ(CountOf(r.Out, "Mozilla Firefox"), 1);
    const QStringList lines = DumpLines(home, file);
    EXPECT_EQ(lines.size(), 1 + 3 + 3 + 1);
    EXPECT_EQ(lines.filter(QRegularExpression("^Opera\t.*https://first.example/")).size(), 1);
    EXPECT_EQ(lines.filter(QRegularExpression("^Brave\t")).size(), 3);
}

// A database the SQLite library refuses is a failure of its own member; the aggregate lists it
// with the browser and the file, and keeps the records of the rest.
TEST(Browsers, FailuresNameBrowserFileAndReason)
{
    NEVARO_FIXTURE_OR_SKIP(chromium, "chromium-156/Default/History");
    QTemporaryDir tmp;
    const QString home = tmp.filePath("home");
    Place(chromium, home + "/.config/chromium/Default/History");
    WriteFile(home + "/.config/chromium/Profile 1/History", QByteArray(4096, 'x'));
    ScopedEnv homeVar("HOME", home.toUtf8());
    ScopedEnv xdg("XDG_CONFIG_HOME", QByteArray()), chromeVar("CHROME_CONFIG_HOME", QByteArray());
    TQVT_Browsers browsers(nullptr);
    browsers.RefreshData();
    ASSERT_EQ(browsers.Failures().size(), 1);
    const TReadFailure &f = browsers.Failures().first();
    EXPECT_EQ(f.Browser, bidChrome);
    EXPECT_EQ(f.File, home + "/.config/chromium/Profile 1/History");
    EXPECT_TRUE(f.Reason.contains("not a history database")) << f.Reason.toStdString();
    EXPECT_EQ(browsers.GetBRC(bidChrome), 3);
    // A new refresh starts from no failures.
    QFile::remove(f.File);
    browsers.RefreshData();
    EXPECT_TRUE(browsers.Failures().isEmpty());
}

// An examined profile whose Safari history is beyond what is read: Safari is named with its file,
// the other browsers of the profile are read all the same.
TEST(Browsers, OversizedSourceInAProfileIsNamed)
{
    NEVARO_FIXTURE_OR_SKIP(chrome, "chrome/History");
    QTemporaryDir tmp;
    const QString profile = tmp.filePath("Users/Alice");
    Place(chrome, profile + "/AppData/Local/Google/Chrome/User Data/Default/History");
    const QString plist = profile + "/AppData/Roaming/Apple Computer/Safari/History.plist";
    QDir().mkpath(QFileInfo(plist).path());
    {
        // Sparse: 300 MB that take no room on the disk.
        QFile f(plist);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(300) << 20));
    }
    TQVT_Browsers browsers(nullptr);
    browsers.SetProfileFolder(profile);
    browsers.RefreshData();
    ASSERT_EQ(browsers.Failures().size(), 1);
    EXPECT_EQ(browsers.Failures()[0].Browser, bidSafari);
    EXPECT_EQ(browsers.Failures()[0].File, plist);
    EXPECT_TRUE(browsers.Failures()[0].Reason.startsWith("the property list is too large to read"))
        << browsers.Failures()[0].Reason.toStdString();
    EXPECT_EQ(browsers.GetBRC(bidChrome), 55);
    EXPECT_EQ(browsers.RecordCount(), 55);
}

// Links and profiles.ini entries of an examined profile that lead out of it are not followed;
// the same files inside it are read.
TEST(BrowsersScan, ProfileScanStaysInsideTheProfile)
{
    NEVARO_FIXTURE_OR_SKIP(chrome, "chrome/History");
    NEVARO_FIXTURE_OR_SKIP(places, "firefox/places.sqlite");
    QTemporaryDir tmp;
    const QString profile = tmp.filePath("Users/Alice");
    const QString outside = tmp.filePath("outside");
    // Chrome's whole folder is a link to a place outside; Opera's a link to "/" (a search
    // there would walk the disk); Firefox's profile a "..\..\.." entry.
    Place(chrome, outside + "/Google/Chrome/User Data/Default/History");
    QDir().mkpath(profile + "/AppData/Local");
    QDir().mkpath(profile + "/AppData/Roaming");
    ASSERT_TRUE(QFile::link(outside + "/Google", profile + "/AppData/Local/Google"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), profile + "/AppData/Roaming/Opera"));
    Place(places, outside + "/x1.default/places.sqlite");
    WriteFile(profile + "/AppData/Roaming/Mozilla/Firefox/profiles.ini",
              "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=..\\..\\..\\..\\..\\outside\\x1.default\r\n"
              "[Profile1]\r\nName=abs\r\nIsRelative=0\r\nPath=" + QFile::encodeName(outside) + "/x1.default\r\n");
    const QString home = tmp.filePath("home");
    QDir().mkpath(home);
    const QString file = tmp.filePath("alice.qvd");
    const CliRun r = RunCli(home, {"-v", "scan", "--profile", profile, "--out", file});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(CountOf(r.Out, "Google Chrome"), 0);
    EXPECT_EQ(CountOf(r.Out, "Mozilla Firefox"), 0);
    EXPECT_EQ(CountOf(r.Out, "Opera"), 0);
    EXPECT_TRUE(r.Err.contains("leads outside the examined folder")) << r.Err.toStdString();

    // The same files inside the profile are read: the rule is about where a path leads.
    QFile::remove(profile + "/AppData/Local/Google");
    QFile::remove(profile + "/AppData/Roaming/Opera");
    Place(chrome, profile + "/AppData/Local/Google/Chrome/User Data/Default/History");
    Place(places, profile + "/AppData/Roaming/Mozilla/Firefox/Profiles/x1.default/places.sqlite");
    WriteFile(profile + "/AppData/Roaming/Mozilla/Firefox/profiles.ini",
              "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/x1.default\r\n");
    const CliRun inside = RunCli(home, {"scan", "--profile", profile, "--no-save"});
    ASSERT_EQ(inside.Status, 0) << inside.Err.toStdString();
    EXPECT_EQ(CountOf(inside.Out, "Google Chrome"), 55);
    EXPECT_EQ(CountOf(inside.Out, "Mozilla Firefox"), 1);
}

// An old Firefox history.dat that breaks off inside a row is a source read only in part: the scan
// keeps the record before the break, names the file and exits 3.
TEST(BrowsersScan, MorkHistoryReadInPartIsAFailure)
{
    QTemporaryDir tmp;
    const QString home = tmp.filePath(QStringLiteral("home"));
    const QString firefox = home + QStringLiteral("/.mozilla/firefox/");
    WriteFile(firefox + QStringLiteral("profiles.ini"), "[Profile0]\nName=old\nIsRelative=1\nPath=old.default\n");
    const QString dat = firefox + QStringLiteral("old.default/history.dat");
    WriteFile(dat, fixtures::MorkFile("<(B1=https://kept/)(B2=https://lost/)>[A1(^82^B1)(^86=1)][A2(^82^B2)(x)]"));
    const CliRun r = RunCli(home, {"scan", "--no-save"});
    EXPECT_EQ(r.Status, 3) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("nevaro-cli: Mozilla Firefox: %1: reading stopped in row 'A2'").arg(dat)))
        << r.Err.toStdString();
    EXPECT_EQ(CountOf(r.Out, QStringLiteral("Mozilla Firefox")), 1) << r.Out.toStdString();
}

// A first scan into a file codes each member's list as soon as it is read: the streams are the
// bytes an append codes after the reads. A stream another writer filled in between is appended
// to, not replaced by what was coded ahead.
TEST(BrowsersScan, CodingAheadWritesWhatTheAppendWouldWrite)
{
    NEVARO_FIXTURE_OR_SKIP(chromium, "chromium-156/Local State");
    NEVARO_FIXTURE_OR_SKIP(firefox, "firefox-153/profiles.ini");
    QTemporaryDir tmp;
    const QString home = FixturesHome(tmp, chromium, firefox);
    ScopedEnv homeVar("HOME", home.toUtf8());
    ScopedEnv xdg("XDG_CONFIG_HOME", QByteArray()), chromeVar("CHROME_CONFIG_HOME", QByteArray());
    const auto scan = [](const QString &AFile, const QString &ATarget, const std::function<void()> &ABetween = {}) {
        TQVT_Browsers browsers(nullptr);
        browsers.SetMembersConvertTimeToLocal(false);
        browsers.SetAppendTarget(ATarget);
        browsers.RefreshData();
        if (ABetween)
            ABetween();
        bool header = true;
        browsers.AppendToStorage(AFile, header, 1, QString(), ZCodeStream, ZDecodeStream);
    };
    const auto stream = [](const QString &AFile, const QString &AFolder) {
        TStructuredStorage root(nullptr, StgOpenStorage(AFile, STGM_OPEN_READ));
        std::unique_ptr<TStorageStream> s(root.OpenStream(AFolder + "\\History", STGM_OPEN_READ, false));
        return s ? s->readAll() : QByteArray("<none>");
    };
    const QString ahead = tmp.filePath("ahead.qvd"), after = tmp.filePath("after.qvd");
    scan(ahead, ahead);
    scan(after, QString());
    for (const QString &folder : {QStringLiteral("Chrome"), QStringLiteral("Firefox")}) {
        EXPECT_FALSE(stream(after, folder).isEmpty()) << folder.toStdString();
        EXPECT_TRUE(stream(ahead, folder) == stream(after, folder)) << folder.toStdString();
    }

    const QString filled = tmp.filePath("filled.qvd");
    scan(filled, filled, [&] {
        TestBrowser other(bidChrome);
        TURLRecord old;
        old.VisitCount = 1;
        old.LastVisited = 40000.5;
        old.URL = QStringLiteral("https://written.between.example/");
        other.AddRecord(old);
        bool header = true;
        other.SaveToStorage(filled, header, 1, QString(), ZCodeStream);
    });
    const QStringList lines = DumpLines(home, filled);
    EXPECT_EQ(lines.size(), DumpLines(home, after).size() + 1);
    EXPECT_TRUE(lines.filter("https://written.between.example/").size() == 1);
}

// The viewer's load: a file written in New York, opened in Berlin, gives its visits' instants,
// and its Cyrillic title written in Windows-1251 comes back under the default code page.
TEST(BrowsersLoad, TimesAndTitlesAsTheFileSaysTheyWereWritten)
{
    QTemporaryDir dir;
    const QString tsv = dir.filePath(QStringLiteral("in.tsv"));
    const QString file = dir.filePath(QStringLiteral("ny.qvd"));
    const QString title = QStringLiteral("\u0422\u043e\u043b\u044c\u043a\u043e");
    fixtures::WriteFile(tsv, (QStringLiteral("browser\tvisit_count\tfirst_visited\tlast_visited\ttitle\turl\tid\n"
                                             "Chrome\t1\t\t2026-07-01 08:00:00.000\t") +
                              title + QStringLiteral("\thttps://ny.example/\t1\n"))
                                 .toUtf8());
    const ProgramRun import = RunWith(CliPath(), {QStringLiteral("import"), tsv, QStringLiteral("--out"), file},
                                      {{QStringLiteral("TZ"), QStringLiteral("America/New_York")},
                                       {QStringLiteral("NEVARO_CODEPAGE"), QStringLiteral("CP1251")}});
    ASSERT_EQ(import.Status, 0) << import.Err.toStdString();
    ScopedTimeZone tz("Europe/Berlin");
    TQVT_Browsers browsers(nullptr);
    bool readHeader = true;
    browsers.LoadFromStorage(file, readHeader, ZDecodeStream);
    ASSERT_EQ(browsers.RecordCount(), 1);
    // 08:00 in New York in July (-4) is 12:00 UTC.
    EXPECT_EQ(FormatDateTime(LastInstant(browsers.RecordAt(0))), QStringLiteral("2026-07-01 12:00:00.000"));
    EXPECT_EQ(browsers.RecordAt(0).Title, title);
    EXPECT_EQ(browsers.StorageInfo().TimeZone, "America/New_York");
}
