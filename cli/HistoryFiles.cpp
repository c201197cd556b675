#include "cli/HistoryFiles.h"
#include "model/Zentu_SS.h"
#include <QFileInfo>
#include <algorithm>
#include <cmath>

TCliBrowser::TCliBrowser(QObject *AOwner, TBrowserID AID) : TQVT_Browser(AOwner)
{
    SetBrowserID(AID);
}

QString HistoryFileProblem(const QString &APath)
{
    const QFileInfo info(APath);
    if (!info.exists())
        return QStringLiteral("%1: no such file").arg(APath);
    if (info.isDir())
        return QStringLiteral("%1: is a folder, not a history file").arg(APath);
    if (!StgIsStorageFile(APath))
        return QStringLiteral("%1: not a history file (no compound file, or a damaged one)").arg(APath);
    return QString();
}

// One component per browser, the aggregate's own sub-storage included, each reading its own.
void LoadHistoryFile(const QString &APath, THistory &ARecords, QStringList *AProblems)
{
    for (int id = bidNone; id < BrowserIDCount; ++id) {
        TCliBrowser browser(nullptr, TBrowserID(id));
        bool readHeader = false;
        if (!browser.LoadFromStorage(APath, readHeader, ZDecodeStream) && AProblems)
            AProblems->append(browser.LoadProblem());
        for (int i = 0; i < browser.RecordCount(); ++i)
            ARecords.append(browser.RecordAt(i));
    }
}

namespace {
// The calendar millisecond: the day, then the time of day (which counts forward on days before 0).
int64_t MomentKey(TDateTime AValue)
{
    if (!std::isfinite(AValue) || std::fabs(AValue) > 1e8)
        return 0;
    const double day = std::trunc(AValue);
    return int64_t(day) * 86400000 + std::llround(std::fabs(AValue - day) * 86400000.0);
}
} // namespace

void SortByLastVisit(THistory &ARecords)
{
    std::stable_sort(ARecords.begin(), ARecords.end(), [](const TURLRecord &A, const TURLRecord &B) {
        return MomentKey(A.LastVisited) < MomentKey(B.LastVisited);
    });
}
