#include "readers/chromium/Zentu.QVT.Component.Brave.h"

TQVT_Brave::TQVT_Brave(QObject *AOwner)
    : TQVT_ChromiumReader(AOwner, bidBrave, TLineage::Chrome, ChromiumUserDataPlaces(bidBrave))
{
}

void TQVT_Brave::ScanFiles(const QString &APath)
{
    ScanUserData(APath);
}
