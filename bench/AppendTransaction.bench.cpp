// The cost of a scan's append as one commit against one commit per browser: 1,000 new records
// onto a file of 1,000,000 (Chrome) with the other eleven browsers holding a few each, in one run.
// Run: build/bench_AppendTransaction after `cmake --build build --target bench_AppendTransaction`.
//   time          one whole append (the copy of the base file before it is not counted)
//   file_writes   whole-file images written per append (the engine's own counter)
//   file_MB       the size of the history file
#include "model/Zentu.QVT.Lib.Browser.h"
#include "model/Zentu_SS.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

constexpr int kRecords = 1000000;
constexpr int kNew = 1000;
const TBrowserID kMembers[] = {bidIE,      bidEdge,      bidFirefox,  bidChrome,        bidOpera,  bidSafari,
                               bidVivaldi, bidYandex,    bidSeaMonkey, bidPaleMoon,     bidEdgeChromium, bidBrave};

class BenchBrowser : public TQVT_Browser {
public:
    explicit BenchBrowser(TBrowserID AID) : TQVT_Browser(nullptr) { SetBrowserID(AID); }
    void RefreshData() override {}
};

TURLRecord Make(int i)
{
    TURLRecord r;
    r.URL = QStringLiteral("https://www.example.org/history/article-%1?id=%2&utm_source=bench&ref=%3")
                .arg(i)
                .arg(uint32_t(i) * 2654435761u)
                .arg(i % 1000);
    r.Title = QStringLiteral("Article %1 - The Example Times | news and notes").arg(i);
    r.VisitCount = uint32_t(i % 7 + 1);
    r.LastVisited = 44000 + i * (30.0 / 86400);
    return r;
}

struct Fixture {
    QTemporaryDir Dir;
    QString Base, Work;
    // Each member: the stored records plus the new ones, as a refresh leaves them.
    std::vector<std::unique_ptr<BenchBrowser>> Members;

    Fixture()
    {
        Base = Dir.filePath(QStringLiteral("base.qvd"));
        Work = Dir.filePath(QStringLiteral("work.qvd"));
        bool header = true;
        for (TBrowserID id : kMembers) {
            auto b = std::make_unique<BenchBrowser>(id);
            const int stored = id == bidChrome ? kRecords : 10;
            for (int i = 0; i < stored; ++i)
                b->AddRecord(Make(i));
            b->SaveToStorage(Base, header, 1, QString(), ZCodeStream);
            if (id == bidChrome)
                for (int i = stored; i < stored + kNew; ++i)
                    b->AddRecord(Make(i));
            Members.push_back(std::move(b));
        }
    }
    void Reset()
    {
        QFile::remove(Work);
        QFile::copy(Base, Work);
    }
    void Append()
    {
        bool header = true;
        for (auto &m : Members)
            m->AppendToStorage(Work, header, 1, QString(), ZCodeStream, ZDecodeStream);
    }
};

Fixture &Shared()
{
    static Fixture f;
    return f;
}

void Run(benchmark::State &AState, bool AOneCommit)
{
    Fixture &f = Shared();
    uint64_t writes = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        f.Reset();
        const uint64_t before = StgWholeFileWrites();
        AState.ResumeTiming();
        if (AOneCommit) {
            TStorageTransaction transaction(f.Work);
            f.Append();
            transaction.Commit();
        } else {
            // Every member's append commits on its own: the file is written once per browser.
            f.Append();
        }
        writes += StgWholeFileWrites() - before;
    }
    AState.counters["file_writes"] = double(writes) / double(AState.iterations());
    AState.counters["file_MB"] = double(QFileInfo(f.Work).size()) / 1e6;
}

void BM_AppendOneCommitPerBrowser(benchmark::State &AState) { Run(AState, false); }
void BM_AppendOneCommit(benchmark::State &AState) { Run(AState, true); }

} // namespace

BENCHMARK(BM_AppendOneCommitPerBrowser)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AppendOneCommit)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
