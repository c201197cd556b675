#include "readers/common/UserFolder.h"
#include "support/WindowsProfile.h"
#include <QFileInfo>

namespace {
const char *const kMacMarks[] = {"Library/Application Support", "Library/Safari"};
const char *const kLinuxMarks[] = {".config", ".mozilla", "snap", ".var/app"};

template <size_t N>
bool HoldsAnyFolder(const QString &AFolder, const char *const (&AMarks)[N])
{
    for (const char *mark : AMarks)
        if (QFileInfo(AFolder + QLatin1Char('/') + QLatin1String(mark)).isDir())
            return true;
    return false;
}
} // namespace

TUserFolderKind RecognizeUserFolder(const QString &AFolder)
{
    if (AFolder.isEmpty() || !QFileInfo(AFolder).isDir())
        return TUserFolderKind::None;
    if (TWindowsProfile(AFolder).IsProfile())
        return TUserFolderKind::WindowsProfile;
    if (HoldsAnyFolder(AFolder, kMacMarks))
        return TUserFolderKind::MacHome;
    if (HoldsAnyFolder(AFolder, kLinuxMarks))
        return TUserFolderKind::LinuxHome;
    return TUserFolderKind::None;
}

QString UserFolderKindName(TUserFolderKind AKind)
{
    switch (AKind) {
    case TUserFolderKind::WindowsProfile:
        return QStringLiteral("Windows user profile");
    case TUserFolderKind::MacHome:
        return QStringLiteral("macOS home folder");
    case TUserFolderKind::LinuxHome:
        return QStringLiteral("Linux home folder");
    case TUserFolderKind::None:
        break;
    }
    return QString();
}

QString UserFolderKindsLookedFor()
{
    return QStringLiteral("a Windows user profile (AppData, Application Data or Local Settings), "
                          "a macOS home folder (Library/Application Support or Library/Safari) "
                          "or a Linux home folder (.config, .mozilla, snap or .var/app)");
}
