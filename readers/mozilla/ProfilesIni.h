#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The profile list of a Mozilla-family browser ("profiles.ini"), read the way Windows' profile
// functions read it: section and key names without regard to case, the first value of a key wins.

// The "Path" values of the sections Profile0, Profile1, ..., up to the first section that is
// missing or has no path: the numbering must be contiguous. Empty when the file cannot be read.
QStringList ReadProfilePaths(const QString &AIniFile);

// A profile of that list: its Path and the Name the browser shows for it (empty when none).
struct TIniProfile {
    QString Path;
    QString Name;
};
// The same sections with their names.
QList<TIniProfile> ReadProfiles(const QString &AIniFile);

// How a profile's path is taken.
enum class TProfileLayout {
    Linux,          // absolute when it starts with "/", else relative to the folder of profiles.ini
    Windows,        // absolute exactly when it holds ":", else relative (components matched case-insensitively)
    WindowsRelative // always relative to the folder of profiles.ini, a drive letter included
};

// The path of AFileName inside the profile APath that the profiles.ini in AIniFolder lists. Empty
// when the path cannot name anything on this system (a Windows drive path).
QString ProfileFilePath(const QString &AIniFolder, const QString &APath, const QString &AFileName,
                        TProfileLayout ALayout);

// The AFileName of every profile that AIniFile lists, in list order, where that file exists;
// ANames, when given, gets each file's profile name.
QStringList ProfileFiles(const QString &AIniFile, const QString &AFileName, TProfileLayout ALayout,
                         QHash<QString, QString> *ANames = nullptr);

// An absolute Windows path of a user's own folder (C:\Users\NAME\REST or C:\Documents and
// Settings\NAME\REST) as REST below AProfileFolder, the copy of that user's profile, matched
// without regard to case. Empty, with AReason set, when the path names another user's folder or
// anything else, or would climb out of the profile.
QString MapOntoExaminedProfile(const QString &APath, const QString &AProfileFolder, QString &AReason);
