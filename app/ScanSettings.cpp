#include "app/ScanSettings.h"
#include <QSettings>

namespace {
const char kEveryVisit[] = "Scan/EveryVisit";

QSettings Settings()
{
    return QSettings(QStringLiteral("Nevaro"), QStringLiteral("Nevaro"));
}
} // namespace

bool EveryVisitSetting()
{
    return Settings().value(QLatin1String(kEveryVisit), false).toBool();
}

void SetEveryVisitSetting(bool AValue)
{
    Settings().setValue(QLatin1String(kEveryVisit), AValue);
}
