#include "support/WindowsProfile.h"
#include "support/FileHelpers.h"
#include <QDir>
#include <QFileInfo>

TWindowsProfile::TWindowsProfile(const QString &AFolder)
    : FFolder(AFolder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(AFolder).absoluteFilePath()))
{
}

bool TWindowsProfile::IsWindowsXP() const
{
    return !QFileInfo(ResolveWindowsPath(FFolder, QStringLiteral("AppData"))).isDir() &&
           QFileInfo(ResolveWindowsPath(FFolder, QStringLiteral("Local Settings"))).isDir();
}

bool TWindowsProfile::IsProfile() const
{
    if (FFolder.isEmpty())
        return false;
    return QFileInfo(ResolveWindowsPath(FFolder, QStringLiteral("AppData"))).isDir() ||
           QFileInfo(ResolveWindowsPath(FFolder, QStringLiteral("Application Data"))).isDir() ||
           IsWindowsXP();
}

QString TWindowsProfile::LocalAppData() const
{
    return ResolveWindowsPath(FFolder, IsWindowsXP() ? QStringLiteral("Local Settings\\Application Data")
                                                     : QStringLiteral("AppData\\Local"));
}

QString TWindowsProfile::RoamingAppData() const
{
    return ResolveWindowsPath(FFolder, IsWindowsXP() ? QStringLiteral("Application Data")
                                                     : QStringLiteral("AppData\\Roaming"));
}

QString TWindowsProfile::History() const
{
    return ResolveWindowsPath(FFolder, IsWindowsXP() ? QStringLiteral("Local Settings\\History")
                                                     : QStringLiteral("AppData\\Local\\Microsoft\\Windows\\History"));
}
