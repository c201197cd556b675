// Options > Scan Automatically against a stand-in systemctl on PATH, and with none.
#include "app/Main.h"
#include "app/ScanSchedule.h"
#include "tests/GuiTestSupport.h"
#include "tests/SystemctlStandIn.h"
#include <QMenu>
#include <QMenuBar>
#include <optional>

namespace {
class ScanSchedule : public ::testing::Test {
protected:
    // The stand-in first on PATH (or no systemctl at all), telling AState.
    void Use(bool AStandIn, const char *AState = "disabled")
    {
        // The chosen folder becomes the whole of PATH, so a real systemctl elsewhere on the
        // machine is not found. emplace destroys the earlier ScopedEnv before making the next, so
        // two never overlap.
        FPath.emplace("PATH", (AStandIn ? FSystemctl.Folder() : FSystemctl.EmptyFolder()).toUtf8());
        FState.emplace("STANDIN_STATE", AState);
    }
    // Declared before the ScopedEnv members because FLog asks it for its log path while the
    // fixture is being built.
    TSystemctlStandIn FSystemctl;
    ScopedEnv FLog{"STANDIN_LOG", FSystemctl.Log().toUtf8()};
    ScopedEnv FNoManager{"STANDIN_NO_MANAGER", QByteArray()};
    std::optional<ScopedEnv> FPath, FState;
};
} // namespace

TEST_F(ScanSchedule, CheckMarkShowsTheTimersStateWhenTheMenuOpens)
{
    Use(true, "enabled");
    QMenu menu;
    TScanScheduleAction action(&menu);
    EXPECT_TRUE(action.isEnabled());
    EXPECT_TRUE(action.isChecked());
    EXPECT_TRUE(action.Unavailable().isEmpty());
    // Changes the state behind the action's back; the check mark may follow only when the menu is
    // about to show.
    FState.emplace("STANDIN_STATE", "disabled");
    Q_EMIT menu.aboutToShow();
    EXPECT_FALSE(action.isChecked());
    // One question from the constructor and one from the menu opening.
    EXPECT_EQ(FSystemctl.Calls(), QStringList({TSystemctlStandIn::ShowCall(), TSystemctlStandIn::ShowCall()}));
}

TEST_F(ScanSchedule, CheckingEnablesAndUncheckingDisablesTheTimer)
{
    Use(true, "disabled");
    QMenu menu;
    TScanScheduleAction action(&menu);
    struct Step {
        const char *StateAfter;
        const char *Call;
        bool Checked;
    };
    for (const Step &s : {Step{"enabled", "--user --no-pager enable --now nevaro-scan.timer", true},
                          Step{"disabled", "--user --no-pager disable --now nevaro-scan.timer", false}}) {
        // Drops the constructor's question, or the calls of the step before, so that exactly three
        // calls remain to compare.
        FSystemctl.ClearLog();
        FState.emplace("STANDIN_STATE", s.StateAfter);
        action.trigger();
        EXPECT_EQ(action.isChecked(), s.Checked);
        // Asked whether it can, told to, then asked again for the check mark.
        EXPECT_EQ(FSystemctl.Calls(), QStringList({TSystemctlStandIn::ShowCall(), s.Call, TSystemctlStandIn::ShowCall()}));
    }
}

TEST_F(ScanSchedule, WithoutAUserSystemdItIsDisabledAndSaysWhy)
{
    struct Case {
        bool StandIn;
        bool NoManager;
        const char *Why;
    };
    const Case cases[] = {
        {false, false, "There is no user systemd here: systemctl was not found on PATH."},
        {true, true, "There is no user systemd here: systemctl --user cannot reach a user service manager "
                     "(Failed to connect to bus: No medium found)."},
    };
    for (const Case &c : cases) {
        Use(c.StandIn);
        // Lasts for one turn of the loop, so the setting does not carry over into another case.
        ScopedEnv noManager("STANDIN_NO_MANAGER", c.NoManager ? QByteArray("1") : QByteArray());
        FSystemctl.ClearLog();
        QMenu menu;
        TScanScheduleAction action(&menu);
        EXPECT_FALSE(action.isEnabled()) << c.Why;
        EXPECT_FALSE(action.isChecked()) << c.Why;
        EXPECT_EQ(action.toolTip(), QString::fromUtf8(c.Why));
        action.trigger();
        EXPECT_EQ(FSystemctl.Calls().size(), c.StandIn ? 1 : 0) << "nothing asked to change";
    }
}

TEST_F(ScanSchedule, IsInTheOptionsMenu)
{
    // Must come before the window, whose menu action asks for the state as it is built.
    Use(true, "enabled");
    Twnd_qv_Main main;
    QStringList items;
    for (QAction *a : main.mmOptions->actions())
        items << a->text();
    EXPECT_EQ(items, QStringList({"&Every Visit", "Scan &Automatically"}));
    EXPECT_TRUE(main.mmOptions->actions().last()->isChecked());
}
