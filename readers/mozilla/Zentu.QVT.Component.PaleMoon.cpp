/*
 * Gives TQVT_MozillaReader the Pale Moon id and profile folders; reading is inherited.
 */
#include "readers/mozilla/Zentu.QVT.Component.PaleMoon.h"

TQVT_PaleMoon::TQVT_PaleMoon(QObject *AOwner)
    : TQVT_MozillaReader(AOwner, bidPaleMoon, "Moonchild Productions/Pale Moon", {{TPlaceRoot::Home, ".moonchild productions/pale moon"}})
{
}
