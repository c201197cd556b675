#pragma once
#include <QString>

// What a folder copied from another disk is: the user folder of which system, if any. Each
// system's browsers are looked for in that system's places below it.
enum class TUserFolderKind {
    None,
    WindowsProfile,  // C:\Users\<name> or a Windows XP "Documents and Settings\<name>"
    MacHome,         // /Users/<name>
    LinuxHome,       // /home/<name>
};

// A Windows profile holds AppData (or the XP folders); a macOS home Library/Application Support or
// Library/Safari; a Linux home .config, .mozilla, snap or .var/app. They are tried in that order,
// so a Linux home that once ran a Windows program under Wine is still a Linux home.
TUserFolderKind RecognizeUserFolder(const QString &AFolder);

// "Windows user profile", "macOS home folder", "Linux home folder" (empty for None).
QString UserFolderKindName(TUserFolderKind AKind);

// The three kinds and what marks each, for the message that refuses a folder of none of them.
QString UserFolderKindsLookedFor();
