#pragma once
#include <QDateTime>
#include <QString>

// The logged-on user's systemd user manager, asked through "systemctl --user" with a fixed
// argument list (never a shell): a timer's state, and switching it on and off.
namespace usersystemd {

struct TTimerState {
    // Empty when the user manager answered; else why there is none to ask (no systemctl on PATH,
    // or no user manager that systemctl can reach: a container, another init).
    QString Unavailable;
    bool Installed = false; // the manager finds the unit's file
    bool Enabled = false;   // its file state is "enabled"
    QDateTime LastTrigger;  // invalid: it never ran
    QDateTime NextElapse;   // invalid: no run planned
};

// The state of the timer unit AUnit ("nevaro-scan.timer").
TTimerState QueryTimer(const QString &AUnit);

// Enables and starts (AEnabled), or disables and stops, the timer unit AUnit. Empty when done,
// else why not; without a user manager nothing is changed.
QString SetTimerEnabled(const QString &AUnit, bool AEnabled);

} // namespace usersystemd
