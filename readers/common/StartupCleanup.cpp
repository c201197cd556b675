#include "readers/common/StartupCleanup.h"
#include "readers/common/WorkingCopy.h"
#include "platform/NativeNames.h"
#include "support/FileHelpers.h"
#include <QDir>
#include <QStandardPaths>

void RemoveLeftovers()
{
    TWorkingCopy::RemoveStale(GetTempFolder(false));
    RemoveStaleAliasFolders(QDir::tempPath());
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        TWorkingCopy::RemoveStale(cache + QStringLiteral("/nevaro"));
}
