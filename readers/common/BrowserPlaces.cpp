#include "readers/common/BrowserPlaces.h"
#include <QCoreApplication>
#include <QDir>

namespace {
// A variable that names a folder counts only when it holds an absolute path, as the XDG rules say.
QString FolderFromEnvironment(const char *AName)
{
    const QString value = qEnvironmentVariable(AName);
    return !value.isEmpty() && QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}
} // namespace

QString HomeFolder()
{
    const QString home = FolderFromEnvironment("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}

QString PlaceRoot(TPlaceRoot ARoot)
{
    if (ARoot == TPlaceRoot::Home)
        return HomeFolder();
    if (ARoot == TPlaceRoot::ChromeConfig) {
        const QString chrome = FolderFromEnvironment("CHROME_CONFIG_HOME");
        if (!chrome.isEmpty())
            return chrome;
    }
    const QString config = FolderFromEnvironment("XDG_CONFIG_HOME");
    return config.isEmpty() ? HomeFolder() + QStringLiteral("/.config") : config;
}

QString PlacePath(const TPlace &APlace)
{
    return WithTrailingDelimiter(PlaceRoot(APlace.Root)) + QString::fromUtf8(APlace.Relative);
}

const std::vector<TPlace> &FirefoxProfileFolders()
{
    static const std::vector<TPlace> folders{
        {TPlaceRoot::Home, ".mozilla/firefox"},
        {TPlaceRoot::Config, "mozilla/firefox"},
        {TPlaceRoot::Home, "snap/firefox/common/.mozilla/firefox"},
        {TPlaceRoot::Home, ".var/app/org.mozilla.firefox/.mozilla/firefox"},
    };
    return folders;
}

QString WithTrailingDelimiter(const QString &APath)
{
    if (APath.isEmpty() || APath.endsWith(QLatin1Char('/')))
        return APath;
    return APath + QLatin1Char('/');
}

QString ProgramFolder()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}
