#include "cli/HistoryFiles.h"
#include "model/RecordInstant.h"
#include "model/Zentu_SIF.h"
#include "model/Zentu_SS.h"
#include "support/FileHelpers.h"
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <vector>

TCliBrowser::TCliBrowser(QObject *AOwner, TBrowserID AID) : TQVT_Browser(AOwner)
{
    SetBrowserID(AID);
}

void TCliBrowser::SortStably()
{
    std::stable_sort(FData.begin(), FData.end(), [](const TURLRecord &A, const TURLRecord &B) {
        return CompareVisitTimes(A.LastVisited, B.LastVisited) < 0;
    });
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
    // Another program's document lists no records: that is no empty history to report as read.
    // A file that does not open says why when it is loaded.
    try {
        const StgReaderWait reader(kHistoryWriterWaitMs);
        if (!IsOurHistoryFile(StgOpenStorage(APath, STGM_OPEN_READ)))
            return QStringLiteral("%1: not a history file (a compound file of another program)").arg(APath);
    } catch (const std::exception &) {
    }
    return QString();
}

// One component per browser, the aggregate's own sub-storage included, each reading its own,
// through the viewer's load.
void LoadHistoryFile(const QString &APath, THistory &ARecords, QStringList *AProblems)
{
    std::vector<std::unique_ptr<TCliBrowser>> browsers;
    QList<TQVT_Browser *> components;
    for (int id = bidNone; id < BrowserIDCount; ++id) {
        browsers.push_back(std::make_unique<TCliBrowser>(nullptr, TBrowserID(id)));
        components << browsers.back().get();
    }
    bool readHeader = false;
    const StgReaderWait reader(kHistoryWriterWaitMs);
    TStorageInfoRecord header;
    ReadStorageInfo(APath, header);
    {
        // Lines without a byte-order mark are in the code page the header names, if it names one.
        const TAnsiCodePageScope codePage(header.CodePage);
        LoadComponents(APath, readHeader, ZDecodeStream, components);
    }
    if (AProblems)
        for (const TQVT_Browser *browser : components)
            if (!browser->LoadProblem().isEmpty())
                AProblems->append(browser->LoadProblem());
    qsizetype total = ARecords.size();
    for (const TQVT_Browser *browser : components)
        total += browser->RecordCount();
    ARecords.reserve(total);
    const qsizetype first = ARecords.size();
    for (const std::unique_ptr<TCliBrowser> &browser : browsers) {
        THistory records = browser->TakeRecords();
        for (TURLRecord &r : records)
            ARecords.append(std::move(r));
    }
    // A file that does not say how its times were written holds local times of this zone.
    TTimeKind kind = TTimeKind::Local;
    StatedConvention(header, kind);
    ResolveOffsets(ARecords.data() + first, ARecords.size() - first, kind, header.TimeZone);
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

// The records come as runs already in order (one per browser and file): the runs are merged,
// which orders as a stable sort does, without sorting what is in order already.
void SortByLastVisit(THistory &ARecords)
{
    const auto before = [](const TURLRecord &A, const TURLRecord &B) {
        return MomentKey(LastInstant(A)) < MomentKey(LastInstant(B));
    };
    std::vector<qsizetype> runs{0};
    for (qsizetype i = 1; i < ARecords.size(); ++i)
        if (before(ARecords.at(i), ARecords.at(i - 1)))
            runs.push_back(i);
    runs.push_back(ARecords.size());
    // Neighbouring runs merged pairwise until one is left.
    while (runs.size() > 2) {
        std::vector<qsizetype> merged{0};
        for (size_t r = 0; r + 2 < runs.size(); r += 2) {
            std::inplace_merge(ARecords.begin() + runs[r], ARecords.begin() + runs[r + 1], ARecords.begin() + runs[r + 2],
                               before);
            merged.push_back(runs[r + 2]);
        }
        if (runs.size() % 2 == 0)
            merged.push_back(runs.back());
        runs = std::move(merged);
    }
}
