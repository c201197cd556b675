#include "app/ScanSchedule.h"
#include "app/ErrorDialogs.h"
#include "app/WaitCursor.h"
#include "platform/UserSystemd.h"
#include <QMenu>
#include <QSignalBlocker>

const QString TScanScheduleAction::TimerUnit = QStringLiteral("nevaro-scan.timer");

TScanScheduleAction::TScanScheduleAction(QMenu *AMenu) : QAction(QStringLiteral("Scan &Automatically"), AMenu)
{
    setCheckable(true);
    AMenu->addAction(this);
    AMenu->setToolTipsVisible(true);
    connect(AMenu, &QMenu::aboutToShow, this, [this] { Refresh(); });
    connect(this, &QAction::triggered, this, [this](bool AChecked) { Switch(AChecked); });
    Refresh();
}

void TScanScheduleAction::Refresh()
{
    const usersystemd::TTimerState state = usersystemd::QueryTimer(TimerUnit);
    FUnavailable = state.Unavailable;
    if (FUnavailable.isEmpty() && !state.Installed)
        FUnavailable = QStringLiteral("The timer %1 is not installed: it comes with the package or \"make install\".").arg(TimerUnit);
    else if (!FUnavailable.isEmpty())
        FUnavailable = FUnavailable.left(1).toUpper() + FUnavailable.mid(1) + QLatin1Char('.');
    const QSignalBlocker quiet(this);
    setChecked(FUnavailable.isEmpty() && state.Enabled);
    setEnabled(FUnavailable.isEmpty());
    const QString tip = FUnavailable.isEmpty()
                            ? QStringLiteral("Scan this user's browsers once a day, also while Nevaro is closed (%1)").arg(TimerUnit)
                            : FUnavailable;
    setToolTip(tip);
    setStatusTip(tip);
}

void TScanScheduleAction::Switch(bool AOn)
{
    QString problem;
    {
        TWaitCursor wait;
        problem = usersystemd::SetTimerEnabled(TimerUnit, AOn);
    }
    Refresh();
    if (!problem.isEmpty())
        ShowErrorMessage(QStringLiteral("The daily scan could not be switched %1: %2.")
                             .arg(AOn ? QStringLiteral("on") : QStringLiteral("off"), problem));
}
