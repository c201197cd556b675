#include "readers/chromium/Zentu.QVT.Component.Vivaldi.h"

namespace {
// The profile folders searched for the database.
const TPlace kLinuxPlaces[] = {
    {TPlaceRoot::Config, "vivaldi/Default"},
    {TPlaceRoot::Config, "vivaldi-snapshot/Default"},
    {TPlaceRoot::Home, ".var/app/com.vivaldi.Vivaldi/config/vivaldi/Default"},
};
} // namespace

TQVT_Vivaldi::TQVT_Vivaldi(QObject *AOwner) : TQVT_ChromiumReader(AOwner, bidVivaldi, TLineage::Opera)
{
}

void TQVT_Vivaldi::ScanFiles(const QString &APath)
{
    ScanOwnFolder(APath, kLinuxPlaces);
}
