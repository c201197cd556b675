#pragma once
#include <QString>

// The file that makes a program folder portable: the history file then stays beside the program.
// The build puts one in its output folder; installation rules never install it.
inline constexpr const char *PortableMarkerName = "nevaro.portable";

// Where the per-machine, per-user history file lives: NEVARO_HISTORY_DIR when set; else the
// program's own folder when it is portable (PortableFolder); else the user's data folder
// ($XDG_DATA_HOME/Nevaro, made when missing).
QString HistoryFolder();
// The same rule for a program in AProgramFolder.
QString HistoryFolderFor(const QString &AProgramFolder);
// True when AFolder holds the portable marker and can be written.
bool PortableFolder(const QString &AFolder);
// "<MACHINE>_<NAME>.qvd" in HistoryFolder(); AName is upper-cased.
QString HistoryFileName(const QString &AMachine, const QString &AName);
// HistoryFileName for a user folder scanned from another disk: NAME is the folder's own name, its
// bytes that are not UTF-8 each as %HH (and a "%" as %25 in such a name), so that two folders
// whose names differ only in such bytes get two files.
QString ProfileHistoryFileName(const QString &AMachine, const QString &AFolder);
