#pragma once
#include "readers/mozilla/MozillaReader.h"

// SeaMonkey keeps "places.sqlite" per profile, listed in its profiles.ini.
class TQVT_SeaMonkey : public TQVT_MozillaReader {
public:
    explicit TQVT_SeaMonkey(QObject *AOwner);
};
