/*
 * Sets up the Chromium reader with Yandex's places and leaves the whole search to ScanOwnFolder.
 */
#include "readers/chromium/Zentu.QVT.Component.Yandex.h"

TQVT_Yandex::TQVT_Yandex(QObject *AOwner)
    : TQVT_ChromiumReader(AOwner, bidYandex, TLineage::Opera, ChromiumUserDataPlaces(bidYandex))
{
}

void TQVT_Yandex::ScanFiles(const QString &APath)
{
    ScanOwnFolder(APath);
}
