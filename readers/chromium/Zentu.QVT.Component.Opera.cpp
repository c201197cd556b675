#include "readers/chromium/Zentu.QVT.Component.Opera.h"
#include "readers/common/BrowserPlaces.h"
#include "support/FileHelpers.h"

namespace {
const TPlace kLinuxPlaces[] = {
    {TPlaceRoot::Config, "opera"},
    {TPlaceRoot::Config, "opera-beta"},
};

// Below the roaming application-data folder: old Opera's own folder, then Chromium-based Opera's.
const char *const kWindowsFolders[] = {"Opera", "Opera Software/Opera Stable"};

// "History." finds the extension-less database and neither History-journal nor History.bak.
const char *const kMasks[] = {"Global.dat", "global_history.dat", "History."};
} // namespace

TQVT_Opera::TQVT_Opera(QObject *AOwner) : TQVT_ChromiumReader(AOwner, bidOpera, TLineage::Opera)
{
}

void TQVT_Opera::ScanFiles(const QString &APath)
{
    BeginScan(APath);
    QStringList folders;
    if (APath.isEmpty()) {
        for (const TPlace &place : kLinuxPlaces)
            folders << PlacePath(place);
    } else {
        for (const char *folder : kWindowsFolders)
            folders << ResolveWindowsPath(APath, QString::fromUtf8(folder));
    }
    for (const QString &folder : std::as_const(folders))
        for (const char *mask : kMasks)
            AddFound(folder, QString::fromUtf8(mask), true);
}
