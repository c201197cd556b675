#include "readers/chromium/Zentu.QVT.Component.Chrome.h"
#include "readers/common/BrowserPlaces.h"
#include "support/FileHelpers.h"

namespace {
const TPlace kLinuxPlaces[] = {
    {TPlaceRoot::ChromeConfig, "google-chrome/Default/History"},
    {TPlaceRoot::ChromeConfig, "google-chrome-beta/Default/History"},
    {TPlaceRoot::ChromeConfig, "google-chrome-unstable/Default/History"},
    {TPlaceRoot::ChromeConfig, "chromium/Default/History"},
    {TPlaceRoot::Home, "snap/chromium/common/chromium/Default/History"},
    {TPlaceRoot::Home, ".var/app/com.google.Chrome/config/google-chrome/Default/History"},
    {TPlaceRoot::Home, ".var/app/org.chromium.Chromium/config/chromium/Default/History"},
};

// Below the local application-data folder; only the Default profile is looked at.
const char *const kWindowsFiles[] = {
    "Google/Chrome/User Data/Default/History",
    "Google/Chrome SxS/User Data/Default/History",
};
} // namespace

TQVT_Chrome::TQVT_Chrome(QObject *AOwner) : TQVT_ChromiumReader(AOwner, bidChrome, TLineage::Chrome)
{
}

void TQVT_Chrome::ScanFiles(const QString &APath)
{
    BeginScan(APath);
    if (APath.isEmpty()) {
        for (const TPlace &place : kLinuxPlaces)
            AddIfFile(PlacePath(place));
        return;
    }
    for (const char *file : kWindowsFiles)
        AddIfFile(ResolveWindowsPath(APath, QString::fromUtf8(file)));
}
