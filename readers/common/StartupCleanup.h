#pragma once

// What killed runs left behind, removed when a program starts: the private working-copy folders
// of processes that no longer run, in the temporary folder and the cache folder, and their
// folders of aliases for names that are not UTF-8. (The new files
// of a killed history-file commit are the storage engine's to remove, by their lock; a working
// copy an older version left beside a database is removed when that database is next read,
// TWorkingCopy::RemoveOldBackup.)
void RemoveLeftovers();
