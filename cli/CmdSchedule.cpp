#include "cli/CliCommand.h"
#include "model/LastScan.h"
#include "platform/UserSystemd.h"
#include "readers/HistoryHorizon.h"
#include "support/HistoryLocation.h"
#include "support/SystemInfo.h"
#include <QDir>

namespace {
const QString kTimer = QStringLiteral("nevaro-scan.timer");

QString LocalTime(const QDateTime &ATime)
{
    return ATime.isValid() ? ATime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("none");
}

// The history file the scan appends to, what it holds, and whether a browser's horizon passed.
void PrintHistoryFile(QTextStream &AOut)
{
    InitSystemInfo();
    const QString file = HistoryFileName(MachineName, UserName);
    const TLastScan scan = ReadLastScan(file);
    AOut << "History file: " << QDir::toNativeSeparators(file) << '\n';
    AOut << "Last appended: " << LastScanText(scan) << '\n';
    const QList<THorizon> found = FoundHorizons();
    if (const QString warning = HorizonWarningText(CheckHorizon(scan, NowLocal(), found), found); !warning.isEmpty())
        AOut << "Warning: " << warning << '\n';
}

int RunSchedule(const QStringList &AArgs)
{
    if (AArgs.size() != 1 || !QStringList({"on", "off", "status"}).contains(AArgs[0]))
        return Fail(QStringLiteral("schedule takes one of on, off or status (see nevaro-cli schedule --help)"), ExitUsage);
    const QString &what = AArgs[0];
    if (what != QLatin1String("status")) {
        const bool on = what == QLatin1String("on");
        if (const QString problem = usersystemd::SetTimerEnabled(kTimer, on); !problem.isEmpty())
            return Fail(problem + QStringLiteral("; nothing was changed"));
        Out() << (on ? "The daily scan is on (" : "The daily scan is off (") << kTimer << ")." << Qt::endl;
        return ExitOk;
    }
    const usersystemd::TTimerState state = usersystemd::QueryTimer(kTimer);
    QTextStream &out = Out();
    if (state.Unavailable.isEmpty()) {
        out << "Daily scan: "
            << (!state.Installed ? "not installed" : state.Enabled ? "enabled" : "disabled") << " (" << kTimer << ")\n";
        out << "Last scan: " << LocalTime(state.LastTrigger) << '\n';
        out << "Next scan: " << LocalTime(state.NextElapse) << '\n';
    }
    PrintHistoryFile(out);
    out.flush();
    return state.Unavailable.isEmpty() ? ExitOk : Fail(state.Unavailable);
}

const CliCommand kSchedule("schedule", "schedule on|off|status",
    "Switches the daily scan on or off, or tells its state. The scan is the systemd user timer\n"
    "nevaro-scan.timer, which runs \"nevaro-cli scan\" once a day (a day missed while the machine\n"
    "was off is caught up); the package installs it but does not enable it.\n"
    "  on       enable and start the timer (systemctl --user enable --now nevaro-scan.timer)\n"
    "  off      disable and stop it\n"
    "  status   enabled or disabled, the last and the next scan, this user's history file, when\n"
    "           it was last appended to and how many records it holds, and a warning when a\n"
    "           browser found here drops visits older than the last scan\n"
    "Where there is no user systemd (no systemctl, or none that systemctl --user can reach: a\n"
    "container, another init) it says so, changes nothing and exits 1. Each scan's counts and\n"
    "failures are in the journal: journalctl --user -u nevaro-scan.",
    RunSchedule);
} // namespace
