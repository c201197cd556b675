// Reading time of a synthetic index.dat of 10,000 and 100,000 "URL " records.
//
//   bench_IndexDAT                       the benchmarks
//   bench_IndexDAT --write N FILE        only writes the file of N records (for bench/indexdat.sh)
//
// The records are one block each, so that 100,000 of them still fit the allocation bitmap of
// the format (about 126,000 blocks) and msiecfexport reads the same file.
#include "readers/ie/Zentu.QVT.Lib.IndexDAT.h"
#include "tests/IndexDATBuilder.h"
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {
QByteArray SyntheticIndexDAT(int ACount)
{
    TIndexDATBuilder b;
    b.HashTable();
    for (int i = 0; i < ACount; ++i) {
        TIndexDATRecord r;
        r.FirstVisited = r.LastVisited = (uint64_t(1440500718 + i) + 11644473600ULL) * 10000000ULL;
        r.Location = "u@http://h" + QByteArray::number(i % 1000) + ".x/" + QByteArray::number(i);
        r.DataOffset = 0x68; // the title is read from the location text
        r.Hits = uint32_t(i % 7 + 1);
        b.Link(b.Record(r), 0x1000u + (uint32_t(i) << 7));
    }
    return b.Finish();
}

void BM_ReadIndexDAT(benchmark::State &AState)
{
    const int count = int(AState.range(0));
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/index.dat");
    TIndexDATBuilder::Save(path, SyntheticIndexDAT(count));
    for (auto _ : AState) {
        TQVT_IE_IndexDAT reader(nullptr);
        reader.SetConvertTimeToLocal(false);
        reader.LoadFromFile(path);
        if (reader.RecordCount() != count)
            AState.SkipWithError("wrong record count");
        benchmark::DoNotOptimize(reader.RecordCount());
    }
    AState.SetItemsProcessed(int64_t(AState.iterations()) * count);
}
BENCHMARK(BM_ReadIndexDAT)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0)
        return TIndexDATBuilder::Save(QString::fromLocal8Bit(argv[3]), SyntheticIndexDAT(std::atoi(argv[2]))) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
