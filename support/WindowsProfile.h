#pragma once
#include <QString>

// The folders of a Windows user profile copied from another disk (its C:\Users\<name>, or a
// Windows XP "Documents and Settings\<name>"), each resolved case-insensitively.
class TWindowsProfile {
public:
    explicit TWindowsProfile(const QString &AFolder);
    QString Folder() const { return FFolder; }
    // True when the folder looks like a user profile: it holds AppData, or the XP folders.
    bool IsProfile() const;
    QString LocalAppData() const;
    QString RoamingAppData() const;
    QString History() const;
private:
    bool IsWindowsXP() const;
    QString FFolder;
};
