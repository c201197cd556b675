#include "readers/chromium/Zentu.QVT.Component.EdgeChromium.h"
#include "readers/common/BrowserPlaces.h"
#include "support/FileHelpers.h"

namespace {
// The folders that hold the profile folders ("User Data" on Windows).
const TPlace kLinuxPlaces[] = {
    {TPlaceRoot::Config, "microsoft-edge"},
    {TPlaceRoot::Config, "microsoft-edge-beta"},
    {TPlaceRoot::Config, "microsoft-edge-dev"},
    {TPlaceRoot::Home, ".var/app/com.microsoft.Edge/config/microsoft-edge"},
};

constexpr int kLastProfile = 255;
} // namespace

TQVT_EdgeChromium::TQVT_EdgeChromium(QObject *AOwner)
    : TQVT_ChromiumReader(AOwner, bidEdgeChromium, TLineage::Chrome)
{
}

void TQVT_EdgeChromium::ScanFiles(const QString &APath)
{
    BeginScan(APath);
    const bool windowsLayout = !APath.isEmpty();
    QStringList roots;
    if (windowsLayout) {
        roots << ResolveWindowsPath(APath, QStringLiteral("Microsoft/Edge/User Data"));
    } else {
        for (const TPlace &place : kLinuxPlaces)
            roots << PlacePath(place);
    }
    auto below = [windowsLayout](const QString &ARoot, const QString &ARelative) {
        return windowsLayout ? ResolveWindowsPath(ARoot, ARelative) : ARoot + QLatin1Char('/') + ARelative;
    };
    for (const QString &root : std::as_const(roots)) {
        AddIfFile(below(root, QStringLiteral("Default/History")));
        for (int n = 0; n <= kLastProfile; ++n)
            AddIfFile(below(root, QStringLiteral("Profile %1/History").arg(n)));
    }
}
