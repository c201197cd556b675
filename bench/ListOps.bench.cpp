// The record list's sort and search at the size of a large merged history: 1,000,000 records.
// Run: cmake --build build --target bench_ListOps && build/bench_ListOps
#include "model/Zentu.QVT.Lib.Browser.h"
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

namespace {
class BenchList : public TQVT_Browser {
public:
    BenchList() : TQVT_Browser(nullptr) {}
    void RefreshData() override {}
    // A private copy of the records, so that the timed work never shares them.
    void Load(const THistory &AData)
    {
        FData = AData;
        FData.detach();
    }
    bool IsAscending() const
    {
        for (int i = 1; i < RecordCount(); ++i)
            if (RecordAt(i - 1).LastVisited > RecordAt(i).LastVisited)
                return false;
        return true;
    }
};

constexpr int kRecords = 1000000;

const char *const kHosts[] = {"www.google.com", "en.wikipedia.org", "github.com", "stackoverflow.com",
                              "www.youtube.com", "news.ycombinator.com", "www.reddit.com", "docs.qt.io",
                              "www.amazon.de", "mail.example.org", "www.bbc.co.uk", "developer.mozilla.org"};
const char *const kWords[] = {"history", "browser", "search", "release", "notes", "linux", "debian", "kernel",
                              "review", "python", "storage", "weather", "music", "travel", "recipe", "market"};

QString Word(QRandomGenerator &AGen)
{
    return QLatin1String(kWords[AGen.bounded(int(std::size(kWords)))]);
}

// URLs of about 60 to 120 characters with a path and a query, titles of a few words.
TURLRecord MakeRecord(QRandomGenerator &AGen, TDateTime ALast)
{
    TURLRecord r;
    r.Browser = TBrowserID(AGen.bounded(12));
    r.VisitCount = AGen.bounded(1, 50);
    r.LastVisited = ALast;
    r.FirstVisited = ALast - AGen.bounded(100.0);
    QString url = QStringLiteral("https://") + QLatin1String(kHosts[AGen.bounded(int(std::size(kHosts)))]) + '/';
    while (url.size() < 40 + AGen.bounded(40))
        url += Word(AGen) + '/';
    url += QStringLiteral("?q=") + Word(AGen) + QStringLiteral("&id=") + QString::number(AGen.generate64(), 16);
    r.URL = url;
    r.Title = Word(AGen) + ' ' + Word(AGen) + QStringLiteral(" - ") + Word(AGen) + ' ' + Word(AGen);
    return r;
}

// Times from 2015 on at millisecond resolution, a few of them equal, as real histories have.
THistory MakeHistory(bool ADescending)
{
    QRandomGenerator gen(20260101);
    THistory h;
    h.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        const double ms = double(gen.bounded(quint64(10) * 365 * 86400000));
        h.append(MakeRecord(gen, 42005.0 + std::floor(ms) / 86400000.0));
    }
    if (ADescending)
        std::sort(h.begin(), h.end(),
                  [](const TURLRecord &a, const TURLRecord &b) { return a.LastVisited > b.LastVisited; });
    return h;
}

void SortList(benchmark::State &AState, bool ADescendingInput)
{
    const THistory source = MakeHistory(ADescendingInput);
    BenchList list;
    for (auto _ : AState) {
        AState.PauseTiming();
        list.Load(source);
        AState.ResumeTiming();
        list.Sort(false);
    }
    if (!list.IsAscending())
        AState.SkipWithError("not sorted");
    AState.SetItemsProcessed(int64_t(AState.iterations()) * kRecords);
}

void BM_SortRandom(benchmark::State &AState)
{
    SortList(AState, false);
}

void BM_SortDescending(benchmark::State &AState)
{
    SortList(AState, true);
}

void BM_Search(benchmark::State &AState, const char *AText)
{
    BenchList list;
    list.Load(MakeHistory(false));
    const QString text = QString::fromLatin1(AText);
    for (auto _ : AState)
        list.Search(text);
    int marked = 0;
    for (int i = 0; i < list.RecordCount(); ++i)
        marked += list.RecordAt(i)._Marked;
    AState.counters["marked"] = marked;
    AState.SetItemsProcessed(int64_t(AState.iterations()) * kRecords);
}
} // namespace

BENCHMARK(BM_SortRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortDescending)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, word_in_url, "Wikipedia")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, title_only, "Weather Music")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, no_match, "nevaro-not-there")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
