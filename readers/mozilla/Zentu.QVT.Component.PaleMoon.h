#pragma once
#include "readers/mozilla/MozillaReader.h"

// Pale Moon keeps "places.sqlite" per profile, listed in its profiles.ini.
class TQVT_PaleMoon : public TQVT_MozillaReader {
public:
    explicit TQVT_PaleMoon(QObject *AOwner);
};
