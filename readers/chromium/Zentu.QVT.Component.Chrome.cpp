#include "readers/chromium/Zentu.QVT.Component.Chrome.h"

TQVT_Chrome::TQVT_Chrome(QObject *AOwner)
    : TQVT_ChromiumReader(AOwner, bidChrome, TLineage::Chrome, ChromiumUserDataPlaces(bidChrome))
{
}

void TQVT_Chrome::ScanFiles(const QString &APath)
{
    ScanUserData(APath);
}
