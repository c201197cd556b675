#include "readers/HistoryHorizon.h"
#include "readers/Zentu.QVT.Component.Browsers.h"
#include "readers/chromium/ChromiumReader.h"
#include <QStringList>
#include <algorithm>
#include <cmath>

QList<THorizon> FoundHorizons()
{
    QList<THorizon> found;
    TQVT_Browsers all(nullptr);
    for (TQVT_Browser *member : all.Members())
        if (auto *chromium = dynamic_cast<TQVT_ChromiumReader *>(member)) {
            chromium->ScanUserData(QString());
            if (!chromium->Files().isEmpty())
                found.append({chromium->BrowserID(), kChromiumHorizonDays});
        }
    return found;
}

THorizonWarning CheckHorizon(const TLastScan &AScan, TDateTime ANow, const QList<THorizon> &AFound)
{
    THorizonWarning warning;
    if (!AScan.Exists || !AScan.Problem.isEmpty() || AScan.Appended == 0 || !std::isfinite(AScan.Appended))
        return warning;
    const double age = ANow - AScan.Appended;
    warning.AgeDays = int(std::floor(age));
    for (const THorizon &h : AFound)
        if (age > h.Days)
            warning.Browsers.append(h.Browser);
    return warning;
}

QString HorizonWarningText(const THorizonWarning &AWarning, const QList<THorizon> &AFound)
{
    if (!AWarning.Warns())
        return QString();
    QStringList names;
    int days = 0;
    for (const THorizon &h : AFound)
        if (AWarning.Browsers.contains(h.Browser)) {
            names << BrowserNames[h.Browser];
            days = days == 0 ? h.Days : std::min(days, h.Days);
        }
    QString list = names.constFirst();
    if (names.size() > 1)
        list = QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.constLast();
    return QStringLiteral("The last scan is %1 days old: %2 %3 visits for %4 days only, so some history may already be lost.")
        .arg(AWarning.AgeDays)
        .arg(list, names.size() == 1 ? QStringLiteral("keeps") : QStringLiteral("keep"))
        .arg(days);
}
