#include "readers/chromium/Zentu.QVT.Component.Brave.h"
#include "readers/common/BrowserPlaces.h"
#include "support/FileHelpers.h"

namespace {
const TPlace kLinuxPlaces[] = {
    {TPlaceRoot::Config, "BraveSoftware/Brave-Browser/Default/History"},
    {TPlaceRoot::Home, "snap/brave/current/.config/BraveSoftware/Brave-Browser/Default/History"},
    {TPlaceRoot::Home, ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser/Default/History"},
};
} // namespace

TQVT_Brave::TQVT_Brave(QObject *AOwner) : TQVT_ChromiumReader(AOwner, bidBrave, TLineage::Chrome)
{
}

void TQVT_Brave::ScanFiles(const QString &APath)
{
    BeginScan(APath);
    if (APath.isEmpty()) {
        for (const TPlace &place : kLinuxPlaces)
            AddIfFile(PlacePath(place));
        return;
    }
    AddIfFile(ResolveWindowsPath(APath, QStringLiteral("BraveSoftware/Brave-Browser/User Data/Default/History")));
}
