#include "readers/Zentu.QVT.Component.Yandex.h"
#include "readers/BrowserPlaces.h"

namespace {
// The profile folders searched for the database.
const TPlace kLinuxPlaces[] = {
    {TPlaceRoot::Config, "yandex-browser/Default"},
    {TPlaceRoot::Config, "yandex-browser-beta/Default"},
};
} // namespace

TQVT_Yandex::TQVT_Yandex(QObject *AOwner) : TQVT_ChromiumReader(AOwner, bidYandex, TLineage::Opera)
{
}

// The search finds no ".dat" file by itself; one that a caller puts into Files is still read.
void TQVT_Yandex::ScanFiles(const QString &APath)
{
    BeginScan(APath);
    if (!APath.isEmpty()) {
        AddFound(APath, QStringLiteral("history."), false);
        return;
    }
    for (const TPlace &place : kLinuxPlaces)
        AddFound(PlacePath(place), QStringLiteral("history."), false);
}
