/*
 * Turns a browser's standard places into full paths. A place is a root and a relative path:
 * PlacePath has PlaceRoot resolve the root, from the environment for this user or from the given
 * folder for another home, and joins the two. The Chromium tables are static, so the spans
 * ChromiumUserDataPlaces hands out stay valid for the whole run. Windows entries carry no root,
 * because the caller supplies the folder they lie below.
 */
#include "readers/common/BrowserPlaces.h"
#include <QCoreApplication>
#include <QDir>

namespace {
// A variable that names a folder counts only when it holds an absolute path, as the XDG rules say.
QString FolderFromEnvironment(const char *AName)
{
    const QString value = qEnvironmentVariable(AName);
    // cleanPath also drops a trailing slash, so "/data/cfg/" comes back as "/data/cfg". The empty
    // result makes the callers fall back to their defaults.
    return !value.isEmpty() && QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}


// Linux: the deb package's folder first, then the snap's and the flatpak's, channel by channel.
const TPlace kChromeLinux[] = {
    {TPlaceRoot::ChromeConfig, "google-chrome"},
    {TPlaceRoot::ChromeConfig, "google-chrome-beta"},
    {TPlaceRoot::ChromeConfig, "google-chrome-unstable"},
    {TPlaceRoot::ChromeConfig, "google-chrome-canary"},
    {TPlaceRoot::ChromeConfig, "chromium"},
    {TPlaceRoot::Home, "snap/chromium/common/chromium"},
    {TPlaceRoot::Home, ".var/app/com.google.Chrome/config/google-chrome"},
    {TPlaceRoot::Home, ".var/app/com.google.ChromeDev/config/google-chrome-unstable"},
    {TPlaceRoot::Home, ".var/app/org.chromium.Chromium/config/chromium"},
};
const char *const kChromeWindows[] = {
    "Google/Chrome/User Data",
    "Google/Chrome Beta/User Data",
    "Google/Chrome Dev/User Data",
    "Google/Chrome SxS/User Data",
    "Chromium/User Data",
};

// Rooted at Config, not ChromeConfig: $CHROME_CONFIG_HOME moves Chrome and Chromium but none of
// these.
const TPlace kEdgeLinux[] = {
    {TPlaceRoot::Config, "microsoft-edge"},
    {TPlaceRoot::Config, "microsoft-edge-beta"},
    {TPlaceRoot::Config, "microsoft-edge-dev"},
    {TPlaceRoot::Home, ".var/app/com.microsoft.Edge/config/microsoft-edge"},
};
const char *const kEdgeWindows[] = {
    "Microsoft/Edge/User Data",
    "Microsoft/Edge Beta/User Data",
    "Microsoft/Edge Dev/User Data",
    "Microsoft/Edge SxS/User Data",
};

const TPlace kBraveLinux[] = {
    {TPlaceRoot::Config, "BraveSoftware/Brave-Browser"},
    {TPlaceRoot::Config, "BraveSoftware/Brave-Browser-Beta"},
    {TPlaceRoot::Config, "BraveSoftware/Brave-Browser-Nightly"},
    {TPlaceRoot::Home, "snap/brave/current/.config/BraveSoftware/Brave-Browser"},
    {TPlaceRoot::Home, ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser"},
};
const char *const kBraveWindows[] = {
    "BraveSoftware/Brave-Browser/User Data",
    "BraveSoftware/Brave-Browser-Beta/User Data",
    "BraveSoftware/Brave-Browser-Nightly/User Data",
};

const TPlace kOperaLinux[] = {
    {TPlaceRoot::Config, "opera"},
    {TPlaceRoot::Config, "opera-beta"},
    {TPlaceRoot::Config, "opera-developer"},
    {TPlaceRoot::Home, "snap/opera/current/.config/opera"},
    {TPlaceRoot::Home, "snap/opera-beta/current/.config/opera-beta"},
    {TPlaceRoot::Home, ".var/app/com.opera.Opera/config/opera"},
};
// Old Opera's own folder first, then the Chromium-based channels.
const char *const kOperaWindows[] = {
    "Opera",
    "Opera Software/Opera Stable",
    "Opera Software/Opera GX Stable",
    "Opera Software/Opera Next",
    "Opera Software/Opera Developer",
};

const TPlace kVivaldiLinux[] = {
    {TPlaceRoot::Config, "vivaldi"},
    {TPlaceRoot::Config, "vivaldi-snapshot"},
    {TPlaceRoot::Home, "snap/vivaldi/current/.config/vivaldi"},
    {TPlaceRoot::Home, ".var/app/com.vivaldi.Vivaldi/config/vivaldi"},
};
const char *const kVivaldiWindows[] = {"Vivaldi/User Data"};

const TPlace kYandexLinux[] = {
    {TPlaceRoot::Config, "yandex-browser"},
    {TPlaceRoot::Config, "yandex-browser-beta"},
};
const char *const kYandexWindows[] = {"Yandex/YandexBrowser/User Data"};
} // namespace

TUserDataPlaces ChromiumUserDataPlaces(TBrowserID ABrowser)
{
    // The arrays convert to spans that point at them, with nothing copied.
    switch (ABrowser) {
    case bidChrome:
        return {kChromeLinux, kChromeWindows};
    case bidEdgeChromium:
        return {kEdgeLinux, kEdgeWindows};
    case bidBrave:
        return {kBraveLinux, kBraveWindows};
    case bidOpera:
        return {kOperaLinux, kOperaWindows};
    case bidVivaldi:
        return {kVivaldiLinux, kVivaldiWindows};
    case bidYandex:
        return {kYandexLinux, kYandexWindows};
    default:
        // Two empty spans, so a loop over the places of a browser without a table simply does
        // nothing.
        return {};
    }
}

QString HomeFolder()
{
    // An absolute $HOME wins on every platform; QDir::homePath() answers only when the variable is
    // unset, empty or relative.
    const QString home = FolderFromEnvironment("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}

QString PlaceRoot(TPlaceRoot ARoot, const QString &AHome)
{
    // Returns before any variable is read. For an examined home "/mnt/u", Home gives "/mnt/u", and
    // both Config and ChromeConfig give "/mnt/u/.config".
    if (!AHome.isEmpty())
        return ARoot == TPlaceRoot::Home ? AHome : WithTrailingDelimiter(AHome) + QStringLiteral(".config");
    if (ARoot == TPlaceRoot::Home)
        return HomeFolder();
    // Without a usable $CHROME_CONFIG_HOME this falls through to the Config rule: with
    // $XDG_CONFIG_HOME at "/cfg", Chrome is looked for in "/cfg/google-chrome".
    if (ARoot == TPlaceRoot::ChromeConfig) {
        const QString chrome = FolderFromEnvironment("CHROME_CONFIG_HOME");
        if (!chrome.isEmpty())
            return chrome;
    }
    const QString config = FolderFromEnvironment("XDG_CONFIG_HOME");
    return config.isEmpty() ? HomeFolder() + QStringLiteral("/.config") : config;
}

QString PlacePath(const TPlace &APlace, const QString &AHome)
{
    // The root may or may not end in "/", so the delimiter is added only when absent. With home
    // "/home/u" and no variables set, {Config, "vivaldi"} becomes "/home/u/.config/vivaldi".
    return WithTrailingDelimiter(PlaceRoot(APlace.Root, AHome)) + QString::fromUtf8(APlace.Relative);
}

const std::vector<TPlace> &FirefoxProfileFolders()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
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
    // Adding "/" to an empty path would turn "no folder" into the root of the file system.
    if (APath.isEmpty() || APath.endsWith(QLatin1Char('/')))
        return APath;
    return APath + QLatin1Char('/');
}

QString ProgramFolder()
{
    // The answer changes from empty to a real path once the application object exists, so an early
    // result must not be cached.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}
