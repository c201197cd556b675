#include "cli/HistoryFiles.h"
#include "model/RecordInstant.h"
#include "model/Zentu_SIF.h"
#include "model/Zentu_SS.h"
#include "support/FileHelpers.h"
#include "support/Threads.h"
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

namespace {
// One component per browser, the aggregate's own sub-storage included, each reading its own
// through the viewer's load, in the code page and time convention the file's header states.
std::vector<THistory> LoadLists(const QString &APath, QStringList *AProblems)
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
    // A file that does not say how its times were written holds local times of this zone.
    TTimeKind kind = TTimeKind::Local;
    StatedConvention(header, kind);
    std::vector<THistory> lists;
    for (const std::unique_ptr<TCliBrowser> &browser : browsers) {
        if (AProblems && !browser->LoadProblem().isEmpty())
            AProblems->append(browser->LoadProblem());
        if (browser->RecordCount() == 0)
            continue;
        THistory records = browser->TakeRecords();
        ResolveOffsets(records.data(), records.size(), kind, header.TimeZone);
        lists.push_back(std::move(records));
    }
    return lists;
}
} // namespace

void LoadHistoryFile(const QString &APath, THistory &ARecords, QStringList *AProblems)
{
    std::vector<THistory> lists = LoadLists(APath, AProblems);
    qsizetype total = ARecords.size();
    for (const THistory &list : lists)
        total += list.size();
    ARecords.reserve(total);
    for (THistory &list : lists)
        for (TURLRecord &r : list)
            ARecords.append(std::move(r));
}

void LoadHistoryFile(const QString &APath, std::vector<THistory> &ALists, QStringList *AProblems)
{
    for (THistory &list : LoadLists(APath, AProblems))
        ALists.push_back(std::move(list));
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

std::vector<const TURLRecord *> MergedByLastVisit(const std::vector<THistory> &ALists)
{
    struct TRun {
        const TURLRecord *Records;
        const int64_t *Keys;
        qsizetype Size;
    };
    // The keys once, on several threads; then the runs, in concatenation order.
    std::vector<std::vector<int64_t>> keys(ALists.size());
    qsizetype total = 0;
    std::vector<std::pair<size_t, qsizetype>> slices;
    constexpr qsizetype kSlice = 65536;
    for (size_t l = 0; l < ALists.size(); ++l) {
        keys[l].resize(size_t(ALists[l].size()));
        for (qsizetype at = 0; at < ALists[l].size(); at += kSlice)
            slices.emplace_back(l, at);
        total += ALists[l].size();
    }
    ForEachOnThreads(slices.size(), WorkerCount(slices.size()), [&](size_t s) {
        const auto [l, from] = slices[s];
        const qsizetype to = qMin(ALists[l].size(), from + kSlice);
        for (qsizetype i = from; i < to; ++i)
            keys[l][size_t(i)] = MomentKey(LastInstant(ALists[l].at(i)));
    });
    std::vector<TRun> runs;
    for (size_t l = 0; l < ALists.size(); ++l) {
        const int64_t *k = keys[l].data();
        qsizetype start = 0;
        for (qsizetype i = 1; i <= ALists[l].size(); ++i)
            if (i == ALists[l].size() || k[i] < k[i - 1]) {
                runs.push_back({ALists[l].constData() + start, k + start, i - start});
                start = i;
            }
    }
    std::vector<const TURLRecord *> order(static_cast<size_t>(total));
    if (runs.size() > 64) {
        // Lists out of order: a stable sort of them all.
        std::vector<std::pair<int64_t, const TURLRecord *>> all;
        all.reserve(size_t(total));
        for (const TRun &run : runs)
            for (qsizetype i = 0; i < run.Size; ++i)
                all.emplace_back(run.Keys[i], run.Records + i);
        std::stable_sort(all.begin(), all.end(), [](const auto &A, const auto &B) { return A.first < B.first; });
        for (size_t i = 0; i < all.size(); ++i)
            order[i] = all[i].second;
        return order;
    }
    // Ranges of times cut at keys of the longest run: each range of every run merged on its own
    // thread into its place, ties taken in run order.
    const TRun *longest = nullptr;
    for (const TRun &run : runs)
        if (!longest || run.Size > longest->Size)
            longest = &run;
    const size_t parts = longest ? size_t(qMax<qsizetype>(1, qMin<qsizetype>(total / kSlice, 256))) : 0;
    std::vector<int64_t> cuts;  // a range ends before its cut
    for (size_t p = 1; p < parts; ++p)
        cuts.push_back(longest->Keys[qsizetype(p) * longest->Size / qsizetype(parts)]);
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    const size_t ranges = cuts.size() + 1;
    // bounds[r][run]: where range r starts in the run.
    std::vector<std::vector<qsizetype>> bounds(ranges + 1, std::vector<qsizetype>(runs.size()));
    std::vector<qsizetype> outAt(ranges + 1, 0);
    for (size_t r = 0; r <= ranges; ++r)
        for (size_t u = 0; u < runs.size(); ++u) {
            const TRun &run = runs[u];
            bounds[r][u] = r == 0 ? 0 : r == ranges ? run.Size
                                                    : qsizetype(std::lower_bound(run.Keys, run.Keys + run.Size, cuts[r - 1]) - run.Keys);
            outAt[r] += bounds[r][u];
        }
    ForEachOnThreads(ranges, WorkerCount(ranges), [&](size_t r) {
        std::vector<qsizetype> at = bounds[r];
        const TURLRecord **out = order.data() + outAt[r];
        for (;;) {
            size_t least = runs.size();
            for (size_t u = 0; u < runs.size(); ++u)
                if (at[u] < bounds[r + 1][u] && (least == runs.size() || runs[u].Keys[at[u]] < runs[least].Keys[at[least]]))
                    least = u;
            if (least == runs.size())
                break;
            *out++ = runs[least].Records + at[least]++;
        }
    });
    return order;
}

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
