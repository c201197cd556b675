#pragma once
#include <QString>

// Where the per-machine, per-user history file lives: NEVARO_HISTORY_DIR when set; else the
// program's own folder when it is writable and not an installed location (a portable install);
// else the user's data folder ($XDG_DATA_HOME/Nevaro, made when missing).
QString HistoryFolder();
// "<MACHINE>_<NAME>.qvd" in HistoryFolder(); AName is upper-cased.
QString HistoryFileName(const QString &AMachine, const QString &AName);
