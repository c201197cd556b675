/*
 * Sets up the Chromium reader with Vivaldi's places and leaves the whole search to ScanOwnFolder.
 */
#include "readers/chromium/Zentu.QVT.Component.Vivaldi.h"

TQVT_Vivaldi::TQVT_Vivaldi(QObject *AOwner)
    : TQVT_ChromiumReader(AOwner, bidVivaldi, TLineage::Opera, ChromiumUserDataPlaces(bidVivaldi))
{
}

void TQVT_Vivaldi::ScanFiles(const QString &APath)
{
    ScanOwnFolder(APath);
}
