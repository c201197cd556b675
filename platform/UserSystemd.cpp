#include "platform/UserSystemd.h"
#include "platform/ChildProcess.h"
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTimeZone>

namespace usersystemd {
namespace {

// The desktop program asks as its menu opens: a user manager that hangs costs it at most this.
constexpr int kTimeoutMs = 10000;

struct TRun {
    bool Started = false;
    int Status = -1;
    QString Out, Err;
};

TRun Systemctl(const QString &AProgram, const QStringList &AArgs)
{
    TRun r;
    const TChildRun run = RunChild(AProgram, QStringList{QStringLiteral("--user"), QStringLiteral("--no-pager")} + AArgs,
                                   kTimeoutMs);
    if (!run.Started) {
        r.Err = QStringLiteral("%1 could not be started").arg(AProgram);
        return r;
    }
    r.Started = true;
    if (run.TimedOut) {
        r.Err = QStringLiteral("systemctl gave no answer within %1 s").arg(kTimeoutMs / 1000);
        return r;
    }
    r.Out = QString::fromLocal8Bit(run.Out);
    r.Err = QString::fromLocal8Bit(run.Err).trimmed();
    r.Status = run.Status;
    return r;
}

// The first line systemctl wrote on its error stream, or its status.
QString Reason(const TRun &ARun)
{
    const QString line = ARun.Err.section(QLatin1Char('\n'), 0, 0).trimmed();
    return line.isEmpty() ? QStringLiteral("systemctl ended with status %1").arg(ARun.Status) : line;
}

// "Thu 2026-12-31 00:00:05 UTC" as --timestamp=utc prints it; invalid for "n/a" or nothing.
QDateTime UtcTimestamp(const QString &AValue)
{
    static const QRegularExpression pattern(QStringLiteral("(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})"));
    const QRegularExpressionMatch m = pattern.match(AValue);
    if (!m.hasMatch())
        return {};
    QDateTime t = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    t.setTimeZone(QTimeZone::utc());
    return t;
}

QString FindSystemctl()
{
    return QStandardPaths::findExecutable(QStringLiteral("systemctl"));
}

} // namespace

TTimerState QueryTimer(const QString &AUnit)
{
    TTimerState s;
    const QString systemctl = FindSystemctl();
    if (systemctl.isEmpty()) {
        s.Unavailable = QStringLiteral("there is no user systemd here: systemctl was not found on PATH");
        return s;
    }
    const TRun r = Systemctl(systemctl, {QStringLiteral("--timestamp=utc"), QStringLiteral("show"), AUnit,
                                         QStringLiteral("--property=LoadState,UnitFileState,LastTriggerUSec,NextElapseUSecRealtime")});
    if (!r.Started || r.Status != 0) {
        s.Unavailable = QStringLiteral("there is no user systemd here: systemctl --user cannot reach a user service manager (%1)")
                            .arg(Reason(r));
        return s;
    }
    for (const QString &line : r.Out.split(QLatin1Char('\n'))) {
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = line.section(QLatin1Char('='), 1).trimmed();
        if (key == QLatin1String("LoadState"))
            s.Installed = value == QLatin1String("loaded");
        else if (key == QLatin1String("UnitFileState"))
            s.Enabled = value == QLatin1String("enabled");
        else if (key == QLatin1String("LastTriggerUSec"))
            s.LastTrigger = UtcTimestamp(value);
        else if (key == QLatin1String("NextElapseUSecRealtime"))
            s.NextElapse = UtcTimestamp(value);
    }
    return s;
}

QString SetTimerEnabled(const QString &AUnit, bool AEnabled)
{
    const TTimerState state = QueryTimer(AUnit);
    if (!state.Unavailable.isEmpty())
        return state.Unavailable;
    if (!state.Installed)
        return QStringLiteral("the user manager finds no %1: it comes with the package or \"make install\"").arg(AUnit);
    const TRun r = Systemctl(FindSystemctl(), {AEnabled ? QStringLiteral("enable") : QStringLiteral("disable"),
                                               QStringLiteral("--now"), AUnit});
    if (!r.Started || r.Status != 0)
        return QStringLiteral("systemctl --user %1 --now %2 failed: %3")
            .arg(AEnabled ? QStringLiteral("enable") : QStringLiteral("disable"), AUnit, Reason(r));
    return QString();
}

} // namespace usersystemd
