#pragma once
#include <QString>

// While a profile copied from another disk is examined, the paths taken from it (links,
// profiles.ini entries, folder searches) are used only when they resolve to a place inside it:
// a link to "/" or a "..\..\outside" entry must not walk the examiner's own disk. A live scan
// sets no folder and keeps following the user's own links. Holds for the thread that sets it.
class TExaminedFolderScope {
public:
    explicit TExaminedFolderScope(const QString &AFolder);
    ~TExaminedFolderScope();
    TExaminedFolderScope(const TExaminedFolderScope &) = delete;
    TExaminedFolderScope &operator=(const TExaminedFolderScope &) = delete;
private:
    QString FPrevious;
    QString FPreviousName;
};

// True when a folder is examined and APath, as written, names a place in it (before any link in
// it is followed): a path taken from the profile rather than one of the program's own folders.
bool InExaminedFolderByName(const QString &APath);

// True when no folder is examined, or APath (resolved, links followed) lies inside it. Otherwise
// false, with a verbose skip line for APath.
bool InsideExaminedFolder(const QString &APath);
