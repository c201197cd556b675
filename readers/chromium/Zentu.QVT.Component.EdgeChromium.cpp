#include "readers/chromium/Zentu.QVT.Component.EdgeChromium.h"

TQVT_EdgeChromium::TQVT_EdgeChromium(QObject *AOwner)
    : TQVT_ChromiumReader(AOwner, bidEdgeChromium, TLineage::Chrome, ChromiumUserDataPlaces(bidEdgeChromium))
{
}

void TQVT_EdgeChromium::ScanFiles(const QString &APath)
{
    ScanUserData(APath);
}
