/*
 * Supplies SeaMonkey's id and profile folders to TQVT_MozillaReader, whose RefreshData it
 * inherits.
 */
#include "readers/mozilla/Zentu.QVT.Component.SeaMonkey.h"

TQVT_SeaMonkey::TQVT_SeaMonkey(QObject *AOwner)
    : TQVT_MozillaReader(AOwner, bidSeaMonkey, "Mozilla/SeaMonkey", {{TPlaceRoot::Home, ".mozilla/seamonkey"}})
{
}
