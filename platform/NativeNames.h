#pragma once
#include <QByteArray>
#include <QString>
#include <vector>

// File names are bytes; a QString path is UTF-8 and cannot hold a name that is not (Qt turns its
// bytes into U+FFFD, and its folder listings leave such entries out). Such a name is reached
// through an alias: a symbolic link in a private folder of this process (0700, removed at exit)
// whose path is plain UTF-8. A path whose bytes survive decoding is handed out as it is.

struct TFolderEntry {
    QString Name;  // the name as shown and matched (bytes that are not UTF-8 as U+FFFD)
    QString Path;  // a path that opens the entry: the folder's path and the name, or an alias
};

// Every entry of AFolder but "." and "..", in the file system's order; empty when it cannot be read.
std::vector<TFolderEntry> ListFolderEntries(const QString &AFolder);

// A path that opens what the bytes ANative name: the decoded path when it encodes back to the
// same bytes, else one through an alias (the same alias for the same bytes).
QString PathFromNative(const QByteArray &ANative);

// A command-line argument: an alias only when its bytes are not UTF-8 and name an existing entry,
// or a new one (a file to write) with a plain name in an existing folder.
QString ArgumentFromNative(const char *AArgument);

// The bytes of the path APath stands for: an alias replaced by its target.
QByteArray NativePath(const QString &APath);

// Whether APath starts with an alias.
bool IsAliasPath(const QString &APath);

// APath as the user is shown it: an alias replaced by its target, bytes that are not UTF-8 as \xHH.
QString DisplayPath(const QString &APath);

// AText (a message) with every alias in it replaced as DisplayPath replaces it.
QString DisplayText(const QString &AText);

// The alias folders in ATempFolder of processes of this user that no longer run, left by a run
// that was killed: their links (never what the links name), their slots and their owner file
// are removed, then the folder. Gives the number of folders removed.
int RemoveStaleAliasFolders(const QString &ATempFolder);
