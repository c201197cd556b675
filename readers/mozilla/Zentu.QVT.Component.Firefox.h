#pragma once
#include "readers/mozilla/MozillaReader.h"
#include <memory>

class TQVT_Mork;

// Firefox keeps "places.sqlite" per profile; versions before it kept the Mork "history.dat",
// read when no places.sqlite was listed.
class TQVT_Firefox : public TQVT_MozillaReader {
public:
    explicit TQVT_Firefox(QObject *AOwner);
    ~TQVT_Firefox() override;

    // With Files empty, the history.dat of the profiles of the folder last scanned (this user's
    // own when that was empty) instead of the databases.
    void RefreshData() override;

    TQVT_Mork *Mork() const { return FMork.get(); }

private:
    void CopyMorkRecords();

    std::unique_ptr<TQVT_Mork> FMork;
};
