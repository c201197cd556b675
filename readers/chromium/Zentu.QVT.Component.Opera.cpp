/*
 * Collects Opera's history files by trying three masks in every candidate folder, then passes the
 * results to the profile naming of the base reader.
 */
#include "readers/chromium/Zentu.QVT.Component.Opera.h"
#include "support/FileHelpers.h"

namespace {
// "History." finds the extension-less database and neither History-journal nor History.bak.
const char *const kMasks[] = {"Global.dat", "global_history.dat", "History."};
} // namespace

TQVT_Opera::TQVT_Opera(QObject *AOwner)
    : TQVT_ChromiumReader(AOwner, bidOpera, TLineage::Opera, ChromiumUserDataPlaces(bidOpera))
{
}

void TQVT_Opera::ScanFiles(const QString &APath)
{
    BeginScan(APath);
    QStringList folders;
    if (APath.isEmpty()) {
        folders << HomePlaces(FPlaces.Linux);
    } else {
        // A given APath selects the Windows list on every platform.
        for (const char *folder : FPlaces.Windows)
            folders << ResolveWindowsPath(APath, QString::fromUtf8(folder));
    }
    // Every folder is tried with every mask, so the five Windows folders make fifteen AddFound
    // calls.
    for (const QString &folder : std::as_const(folders))
        for (const char *mask : kMasks)
            AddFound(folder, QString::fromUtf8(mask), true);
    NameProfilesByFolder();
}
