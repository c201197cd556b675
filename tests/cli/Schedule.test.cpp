// nevaro-cli schedule against a stand-in systemctl on PATH, and with none.
#include "model/ZStream.h"
#include "tests/HeaderTime.h"
#include "tests/HistoryFixtures.h"
#include "tests/SystemctlStandIn.h"
#include "tests/TestBrowser.h"
#include <QRegularExpression>

using fixtures::ReadFile;
using fixtures::TestDb;
using fixtures::kChromeSchema;

namespace {
const QString kShow = TSystemctlStandIn::ShowCall();

class Schedule : public ::testing::Test {
protected:
    // nevaro-cli schedule AArgs with the stand-in on PATH (or an empty PATH folder: none).
    ProgramRun Run(const QStringList &AArgs, QMap<QString, QString> AEnv = {}, bool AStandIn = true)
    {
        AEnv.insert("PATH", AStandIn ? FSystemctl.Folder() : FSystemctl.EmptyFolder());
        AEnv.insert("STANDIN_LOG", FSystemctl.Log());
        AEnv.insert("HOME", FHome.path());
        AEnv.insert("XDG_CONFIG_HOME", "");
        AEnv.insert("CHROME_CONFIG_HOME", "");
        AEnv.insert("NEVARO_HISTORY_DIR", FHistory.path());
        AEnv.insert("TZ", "UTC");
        return RunWith(CliPath(), QStringList{"schedule"} + AArgs, AEnv);
    }
    QString Log() const { return FSystemctl.Log(); }
    QStringList Calls() const { return FSystemctl.Calls(); }
    TSystemctlStandIn FSystemctl;
    QTemporaryDir FHome, FHistory;
};
} // namespace

TEST_F(Schedule, StatusTellsTheTimersState)
{
    struct Case {
        const char *State, *Last, *Next, *Expected;
    };
    const Case cases[] = {
        {"enabled", "Wed 2026-12-30 00:03:10 UTC", "Thu 2026-12-31 00:41:07 UTC",
         "Daily scan: enabled (nevaro-scan.timer)\nLast scan: 2026-12-30 00:03:10\nNext scan: 2026-12-31 00:41:07\n"},
        {"disabled", "n/a", "", "Daily scan: disabled (nevaro-scan.timer)\nLast scan: none\nNext scan: none\n"},
    };
    for (const Case &c : cases) {
        QFile::remove(Log());
        const ProgramRun r = Run({"status"}, {{"STANDIN_STATE", c.State}, {"STANDIN_LAST", c.Last}, {"STANDIN_NEXT", c.Next}});
        EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
        EXPECT_TRUE(r.Out.startsWith(c.Expected)) << r.Out.toStdString();
        EXPECT_TRUE(r.Out.contains("\nLast appended: no scan yet\n")) << r.Out.toStdString();
        EXPECT_EQ(Calls(), QStringList{kShow});
    }
}

TEST_F(Schedule, OnAndOffEnableAndDisableTheTimer)
{
    struct Case {
        const char *Arg, *Call, *Said;
    };
    const Case cases[] = {
        {"on", "--user --no-pager enable --now nevaro-scan.timer", "The daily scan is on (nevaro-scan.timer).\n"},
        {"off", "--user --no-pager disable --now nevaro-scan.timer", "The daily scan is off (nevaro-scan.timer).\n"},
    };
    for (const Case &c : cases) {
        QFile::remove(Log());
        const ProgramRun r = Run({c.Arg}, {{"STANDIN_STATE", "disabled"}});
        EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
        EXPECT_EQ(r.Out, c.Said);
        EXPECT_EQ(Calls(), QStringList({kShow, c.Call}));
    }
}

// Without a user manager, or without systemctl at all, it says so, changes nothing and fails.
TEST_F(Schedule, NoUserSystemdChangesNothing)
{
    for (const char *arg : {"on", "off", "status"}) {
        QFile::remove(Log());
        ProgramRun r = Run({arg}, {{"STANDIN_NO_MANAGER", "1"}});
        EXPECT_EQ(r.Status, 1) << arg;
        EXPECT_TRUE(r.Err.contains("there is no user systemd here: systemctl --user cannot reach a user service manager "
                                   "(Failed to connect to bus: No medium found)"))
            << r.Err.toStdString();
        EXPECT_EQ(Calls(), QStringList{kShow}) << arg;

        r = Run({arg}, {}, false);
        EXPECT_EQ(r.Status, 1) << arg;
        EXPECT_TRUE(r.Err.contains("there is no user systemd here: systemctl was not found on PATH")) << r.Err.toStdString();
    }
    const ProgramRun r = Run({"status"}, {}, false);
    EXPECT_FALSE(r.Out.contains("Daily scan:")) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains("\nLast appended: no scan yet\n")) << r.Out.toStdString();
}

TEST_F(Schedule, UsageErrors)
{
    for (const QStringList &args : {QStringList(), QStringList{"maybe"}, QStringList{"on", "off"}})
        EXPECT_EQ(Run(args).Status, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(Calls().isEmpty());
}

// The history file's header time and record count; a Chrome found in the home keeps 90 days,
// so a file last appended to 100 days ago is warned of.
TEST_F(Schedule, StatusTellsTheLastAppendAndWarnsPastTheHorizon)
{
    {
        TestDb db(FHome.filePath(".config/google-chrome/Default/History"));
        db.Exec(kChromeSchema);
    }
    const QMap<QString, QString> enabled = {{"STANDIN_STATE", "enabled"}};
    const QString status = Run({"status"}, enabled).Out;
    const QRegularExpressionMatch m = QRegularExpression("History file: (.*)\n").match(status);
    ASSERT_TRUE(m.hasMatch()) << status.toStdString();
    const QString file = m.captured(1);
    EXPECT_EQ(QFileInfo(file).path(), FHistory.path());

    // What is not a history file is named, not counted.
    fixtures::WriteFile(file, "not a history file\n");
    const ProgramRun notHistory = Run({"status"}, enabled);
    EXPECT_EQ(notHistory.Status, 0) << notHistory.Err.toStdString();
    EXPECT_TRUE(notHistory.Out.contains("\nLast appended: " + file + ": ")) << notHistory.Out.toStdString();
    EXPECT_FALSE(notHistory.Out.contains("Warning:")) << notHistory.Out.toStdString();
    QFile::remove(file);

    WriteThreeRecordHistory(file);

    // 46000 is 2025-12-09, 46000.5 its noon.
    SetHeaderTime(file, 46000.5);
    ProgramRun run = Run({"status"}, enabled);
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains("\nLast appended: 2025-12-09 12:00:00, 3 records\n")) << run.Out.toStdString();

    for (const auto &[daysAgo, warns] : {std::pair{89, false}, std::pair{100, true}}) {
        SetHeaderTime(file, NowLocal() - daysAgo);
        run = Run({"status"}, enabled);
        EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
        EXPECT_EQ(run.Out.contains("\nWarning: The last scan is 100 days old: Google Chrome keeps visits for 90 days "
                                   "only, so some history may already be lost.\n"),
                  warns)
            << daysAgo << run.Out.toStdString();
    }
}
