#pragma once
#include <QAction>
#include <QString>

class QMenu;

// Options > Scan Automatically: the daily scan's systemd user timer switched on and off. The
// check mark shows the timer's state, read again each time the menu opens; without a user
// systemd the item is disabled and its tooltip says why.
class TScanScheduleAction : public QAction {
    Q_OBJECT
public:
    // Adds itself to AMenu.
    explicit TScanScheduleAction(QMenu *AMenu);

    // Reads the timer's state into the check mark, the enabled state and the tooltip.
    void Refresh();
    // Why the timer cannot be switched here; empty when it can.
    QString Unavailable() const { return FUnavailable; }

    static const QString TimerUnit;

private:
    void Switch(bool AOn);
    QString FUnavailable;
};
