#include "readers/chromium/Zentu.QVT.Component.Yandex.h"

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

void TQVT_Yandex::ScanFiles(const QString &APath)
{
    ScanOwnFolder(APath, kLinuxPlaces);
}
