#include "readers/Zentu.QVT.Component.Vivaldi.h"
#include "readers/BrowserPlaces.h"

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

// The search finds no ".dat" file by itself; one that a caller puts into Files is still read.
void TQVT_Vivaldi::ScanFiles(const QString &APath)
{
    BeginScan(APath);
    if (!APath.isEmpty()) {
        AddFound(APath, QStringLiteral("history."), false);
        return;
    }
    for (const TPlace &place : kLinuxPlaces)
        AddFound(PlacePath(place), QStringLiteral("history."), false);
}
