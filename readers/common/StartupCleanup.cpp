#include "readers/common/StartupCleanup.h"
#include "readers/common/WorkingCopy.h"
#include "support/FileHelpers.h"
#include <QStandardPaths>

void RemoveLeftovers()
{
    TWorkingCopy::RemoveStale(GetTempFolder(false));
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        TWorkingCopy::RemoveStale(cache + QStringLiteral("/nevaro"));
}
