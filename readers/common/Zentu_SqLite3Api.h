#pragma once
#include <QString>
#include <sqlite3.h>

// SQLite 3 is linked into the program on this platform, so the readers call the sqlite3_* entry
// points directly. "Loading" the library only checks that the linked one is usable; the path a
// host passes (a reader's SQLITEDLL) is accepted and has no effect.

// Makes the library usable, once per process; later calls after a success change nothing.
void LoadSQLiteLibrary(const QString &ALibPath);
// True once LoadSQLiteLibrary succeeded; the readers skip their databases while it is false.
bool SQLiteLoaded();

// Withdraws the library from the readers (true) or gives it back (false). With it withdrawn,
// LoadSQLiteLibrary leaves SQLiteLoaded false, as on a machine that lacks the library: a host
// can turn database reading off, and the tests use it to take that path.
void SetSQLiteLibraryWithdrawn(bool AWithdrawn);
