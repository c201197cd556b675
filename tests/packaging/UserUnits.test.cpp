#include "tests/HistoryFixtures.h"
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using fixtures::ReadFile;
using fixtures::TestDb;
using fixtures::kChromeSchema;

namespace {
// This build installed under a prefix of the test's own, without DESTDIR: the service then names
// a nevaro-cli that exists, as it does once a package is installed. Each test process installs once.
class UserUnits : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        FRoot = new QTemporaryDir;
        FInstall = new ProgramRun(RunWith(QStringLiteral(NEVARO_CMAKE_COMMAND),
                                          {"--install", NEVARO_BINARY_DIR, "--prefix", Prefix(), "--strip"},
                                          {{"DESTDIR", ""}}));
    }
    static void TearDownTestSuite()
    {
        delete FInstall;
        delete FRoot;
    }
    void SetUp() override { ASSERT_EQ(FInstall->Status, 0) << FInstall->Out.toStdString() << FInstall->Err.toStdString(); }

    // A blank in it, which the service's command must quote.
    static QString Prefix() { return FRoot->filePath("my usr"); }
    static QString Unit(const char *AName) { return Prefix() + "/lib/systemd/user/" + AName; }

    static QTemporaryDir *FRoot;
    static ProgramRun *FInstall;
};
QTemporaryDir *UserUnits::FRoot = nullptr;
ProgramRun *UserUnits::FInstall = nullptr;

// The value of AKey in a unit file (the last one given, as systemd takes it).
QString UnitValue(const QString &AFile, const QString &AKey)
{
    QString value;
    for (const QByteArray &line : ReadFile(AFile).split('\n'))
        if (line.startsWith(AKey.toUtf8() + '='))
            value = QString::fromUtf8(line.mid(AKey.size() + 1)).trimmed();
    return value;
}
} // namespace

TEST_F(UserUnits, ServiceAndTimerAreAsTheScanNeeds)
{
    const QString service = Unit("nevaro-scan.service"), timer = Unit("nevaro-scan.timer");
    EXPECT_EQ(UnitValue(service, "ExecStart"), "\"" + Prefix() + "/bin/nevaro-cli\" scan");
    EXPECT_EQ(UnitValue(service, "Type"), "oneshot");
    EXPECT_EQ(UnitValue(service, "IOSchedulingClass"), "idle");
    EXPECT_EQ(UnitValue(service, "Nice"), "19");
    EXPECT_EQ(UnitValue(timer, "OnCalendar"), "daily");
    EXPECT_EQ(UnitValue(timer, "Persistent"), "true");
    EXPECT_FALSE(UnitValue(timer, "RandomizedDelaySec").isEmpty());
    EXPECT_EQ(UnitValue(timer, "WantedBy"), "timers.target");
}

// systemd's own check, as a user manager would load them. It needs no running systemd, only a
// runtime folder; the manual page named by Documentation= is looked up where it was installed.
TEST_F(UserUnits, SystemdAcceptsThem)
{
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze (the package systemd) is not installed";
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const bool haveMan = !QStandardPaths::findExecutable("man").isEmpty();
    QStringList args = {"--user"};
    if (!haveMan)
        args << "--man=no";
    args << "verify" << Unit("nevaro-scan.service") << Unit("nevaro-scan.timer");
    const ProgramRun r = RunWith(analyze, args, {{"XDG_RUNTIME_DIR", runtime.path()},
                                                 {"MANPATH", Prefix() + "/share/man"}});
    EXPECT_EQ(r.Status, 0) << r.Out.toStdString() << r.Err.toStdString();
    EXPECT_EQ(r.Out + r.Err, QString());
}

// The service's command line run as the user manager would run it, in a home of the test's.
TEST_F(UserUnits, ServiceCommandScansIntoTheHistoryFile)
{
    // Words split at blanks, a word in double quotes kept whole (the quoting the service uses).
    QStringList command;
    const QRegularExpression word(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\"|(\\S+)"));
    for (const QRegularExpressionMatch &m : word.globalMatch(UnitValue(Unit("nevaro-scan.service"), "ExecStart")))
        command << (m.hasCaptured(1) ? m.captured(1).replace(QRegularExpression(QStringLiteral("\\\\(.)")), QStringLiteral("\\1"))
                                     : m.captured(2));
    ASSERT_GE(command.size(), 1);
    ASSERT_TRUE(QFileInfo(command[0]).isAbsolute()) << command[0].toStdString();
    QTemporaryDir home, history;
    {
        TestDb db(home.filePath(".config/google-chrome/Default/History"));
        db.Exec(kChromeSchema);
        db.Exec("INSERT INTO urls(url,title,visit_count,last_visit_time) "
                "VALUES('https://timer.example/','Timer',2,13300000000000000)");
    }
    const QMap<QString, QString> env = {{"HOME", home.path()}, {"XDG_CONFIG_HOME", ""}, {"CHROME_CONFIG_HOME", ""},
                                        {"XDG_DATA_HOME", ""}, {"NEVARO_HISTORY_DIR", history.path()}};
    const ProgramRun scan = RunWith(command[0], command.mid(1), env);
    ASSERT_EQ(scan.Status, 0) << scan.Err.toStdString();
    EXPECT_TRUE(scan.Out.contains("\nGoogle Chrome: 1\n")) << scan.Out.toStdString();

    const QStringList written = QDir(history.path()).entryList({"*.qvd"}, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    const ProgramRun dump = RunWith(command[0], {"dump", history.filePath(written[0])}, env);
    ASSERT_EQ(dump.Status, 0) << dump.Err.toStdString();
    EXPECT_TRUE(dump.Out.contains("\tTimer\thttps://timer.example/\t")) << dump.Out.toStdString();
}
