/*
 * Chooses a browser's standard places for the home being scanned, and tells which files really lie
 * inside a folder. HomePlacePaths takes the caller's Linux places or the browser's row of the
 * macOS table and has PlacePath turn them into paths. FilesInsideFolder filters a list through
 * PathInsideFolder, which resolves links on disk for both sides before comparing, and logs each
 * file it drops.
 */
#include "readers/common/HomePlaces.h"
#include "platform/Logging.h"
#include <QDir>
#include <QFileInfo>

namespace {
// Pairs a browser with a view of its array; the arrays are static, so the view stays valid.
struct TMacPlaces {
    TBrowserID Browser;
    std::span<const TPlace> Places;
};

// The Chromium browsers' entries are user-data folders, as their Linux places are.
const TPlace kChrome[] = {
    {TPlaceRoot::Home, "Library/Application Support/Google/Chrome"},
    {TPlaceRoot::Home, "Library/Application Support/Google/Chrome Beta"},
    {TPlaceRoot::Home, "Library/Application Support/Google/Chrome Dev"},
    {TPlaceRoot::Home, "Library/Application Support/Google/Chrome Canary"},
    {TPlaceRoot::Home, "Library/Application Support/Chromium"},
};
// Rooted at Home like every table here, since the Config roots would lead into ".config".
const TPlace kEdgeChromium[] = {
    {TPlaceRoot::Home, "Library/Application Support/Microsoft Edge"},
    {TPlaceRoot::Home, "Library/Application Support/Microsoft Edge Beta"},
    {TPlaceRoot::Home, "Library/Application Support/Microsoft Edge Dev"},
};
const TPlace kBrave[] = {
    {TPlaceRoot::Home, "Library/Application Support/BraveSoftware/Brave-Browser"},
    {TPlaceRoot::Home, "Library/Application Support/BraveSoftware/Brave-Browser-Beta"},
    {TPlaceRoot::Home, "Library/Application Support/BraveSoftware/Brave-Browser-Nightly"},
};
const TPlace kVivaldi[] = {
    {TPlaceRoot::Home, "Library/Application Support/Vivaldi"},
    {TPlaceRoot::Home, "Library/Application Support/Vivaldi Snapshot"},
};
// Opera keeps its History directly in its folder, as on Linux; the folders are searched whole.
const TPlace kOpera[] = {
    {TPlaceRoot::Home, "Library/Application Support/com.operasoftware.Opera"},
    {TPlaceRoot::Home, "Library/Application Support/com.operasoftware.OperaGX"},
};
const TPlace kYandex[] = {{TPlaceRoot::Home, "Library/Application Support/Yandex/YandexBrowser"}};
const TPlace kFirefox[] = {{TPlaceRoot::Home, "Library/Application Support/Firefox"}};
const TPlace kSeaMonkey[] = {{TPlaceRoot::Home, "Library/Application Support/SeaMonkey"}};
const TPlace kPaleMoon[] = {{TPlaceRoot::Home, "Library/Application Support/Pale Moon"}};
// Safari's SQLite history since Safari 7, and the property list of the versions before it.
const TPlace kSafari[] = {
    {TPlaceRoot::Home, "Library/Safari/History.db"},
    {TPlaceRoot::Home, "Library/Safari/History.plist"},
};

// One row for each browser: MacPlaces stops at the first match, so a second row for the same
// browser would never be reached.
const TMacPlaces kMacPlaces[] = {
    {bidChrome, kChrome},     {bidEdgeChromium, kEdgeChromium}, {bidBrave, kBrave},
    {bidVivaldi, kVivaldi},   {bidOpera, kOpera},               {bidYandex, kYandex},
    {bidFirefox, kFirefox},   {bidSeaMonkey, kSeaMonkey},       {bidPaleMoon, kPaleMoon},
    {bidSafari, kSafari},
};
} // namespace

std::span<const TPlace> MacPlaces(TBrowserID ABrowser)
{
    for (const TMacPlaces &entry : kMacPlaces)
        if (entry.Browser == ABrowser)
            return entry.Places;
    return {};
}

QStringList HomePlacePaths(const THome &AHome, TBrowserID ABrowser, std::span<const TPlace> ALinuxPlaces)
{
    // The system alone picks the table. A MacOS home with an empty Folder still uses the macOS
    // places, below this user's own home.
    const std::span<const TPlace> places = AHome.System == THomeSystem::MacOS ? MacPlaces(ABrowser) : ALinuxPlaces;
    QStringList paths;
    for (const TPlace &place : places)
        paths << PlacePath(place, AHome.Folder);
    return paths;
}

bool PathInsideFolder(const QString &APath, const QString &AFolder)
{
    // A relative path would be resolved against the program's working directory, which has nothing
    // to do with AFolder.
    if (!QDir::isAbsolutePath(APath) || AFolder.isEmpty())
        return false;
    const QString folder = QFileInfo(AFolder).canonicalFilePath();
    // canonicalFilePath gives an empty string for an entry that does not exist, which is why both
    // results are tested below.
    const QString path = QFileInfo(QDir::cleanPath(APath)).canonicalFilePath();
    // The added "/" ends the prefix at a folder boundary: "/mnt/u2/History" is not inside
    // "/mnt/u". AFolder itself does not count as inside either.
    return !folder.isEmpty() && !path.isEmpty() && path.startsWith(WithTrailingDelimiter(folder));
}

QStringList FilesInsideFolder(const QStringList &AFiles, const QString &AFolder)
{
    // The order of AFiles is kept. With an empty AFolder nothing passes, so every file is dropped
    // and logged.
    QStringList kept;
    for (const QString &file : AFiles) {
        if (PathInsideFolder(file, AFolder))
            kept << file;
        else
            logging::Skipped(lcReaders, file, QStringLiteral("leads out of %1").arg(AFolder));
    }
    return kept;
}
