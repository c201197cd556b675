#include "readers/common/HomePlaces.h"
#include "platform/Logging.h"
#include <QDir>
#include <QFileInfo>

namespace {
struct TMacPlaces {
    TBrowserID Browser;
    std::span<const TPlace> Places;
};

const TPlace kChrome[] = {
    {TPlaceRoot::Home, "Library/Application Support/Google/Chrome/Default/History"},
    {TPlaceRoot::Home, "Library/Application Support/Chromium/Default/History"},
};
const TPlace kEdgeChromium[] = {{TPlaceRoot::Home, "Library/Application Support/Microsoft Edge"}};
const TPlace kBrave[] = {{TPlaceRoot::Home, "Library/Application Support/BraveSoftware/Brave-Browser/Default/History"}};
const TPlace kVivaldi[] = {{TPlaceRoot::Home, "Library/Application Support/Vivaldi/Default"}};
// Opera keeps its History directly in its folder, as on Linux.
const TPlace kOpera[] = {{TPlaceRoot::Home, "Library/Application Support/com.operasoftware.Opera"}};
const TPlace kYandex[] = {{TPlaceRoot::Home, "Library/Application Support/Yandex/YandexBrowser/Default"}};
const TPlace kFirefox[] = {{TPlaceRoot::Home, "Library/Application Support/Firefox"}};
const TPlace kSeaMonkey[] = {{TPlaceRoot::Home, "Library/Application Support/SeaMonkey"}};
const TPlace kPaleMoon[] = {{TPlaceRoot::Home, "Library/Application Support/Pale Moon"}};
// Safari's SQLite history since Safari 7, and the property list of the versions before it.
const TPlace kSafari[] = {
    {TPlaceRoot::Home, "Library/Safari/History.db"},
    {TPlaceRoot::Home, "Library/Safari/History.plist"},
};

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
    const std::span<const TPlace> places = AHome.System == THomeSystem::MacOS ? MacPlaces(ABrowser) : ALinuxPlaces;
    QStringList paths;
    for (const TPlace &place : places)
        paths << PlacePath(place, AHome.Folder);
    return paths;
}

bool PathInsideFolder(const QString &APath, const QString &AFolder)
{
    if (!QDir::isAbsolutePath(APath) || AFolder.isEmpty())
        return false;
    const QString folder = QFileInfo(AFolder).canonicalFilePath();
    const QString path = QFileInfo(QDir::cleanPath(APath)).canonicalFilePath();
    return !folder.isEmpty() && !path.isEmpty() && path.startsWith(WithTrailingDelimiter(folder));
}

QStringList FilesInsideFolder(const QStringList &AFiles, const QString &AFolder)
{
    QStringList kept;
    for (const QString &file : AFiles) {
        if (PathInsideFolder(file, AFolder))
            kept << file;
        else
            logging::Skipped(lcReaders, file, QStringLiteral("leads out of %1").arg(AFolder));
    }
    return kept;
}
