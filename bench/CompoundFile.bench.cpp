// Compound file speed: writing, opening and reading a 50 MB stream, and the open of a file with
// many small streams. Run: make bench, or build/bench_CompoundFile after
// `cmake --build build --target bench_CompoundFile`.
#include "platform/CompoundFile.h"
#include <QByteArray>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr uint32_t kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kRO = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr qsizetype kBig = 50 * 1024 * 1024;

QByteArray Payload(qsizetype ASize)
{
    QByteArray b(ASize, Qt::Uninitialized);
    for (qsizetype i = 0; i < ASize; ++i)
        b[i] = char(i * 131 + (i >> 9));
    return b;
}

long PeakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

const QTemporaryDir &Dir()
{
    static QTemporaryDir dir;
    return dir;
}

QString BigFile()
{
    static const QString file = [] {
        const QString f = Dir().filePath(QStringLiteral("big.qvd"));
        const QByteArray data = Payload(kBig);
        PStorage root = StgCreateDocfile(f, STGM_CREATE | kRW);
        root->CreateStream(QStringLiteral("History"), kRW)->Write(data.constData(), uint64_t(data.size()));
        root->Commit();
        return f;
    }();
    return file;
}

void BM_Write50MB(benchmark::State &AState)
{
    const QByteArray data = Payload(kBig);
    const QString file = Dir().filePath(QStringLiteral("w.qvd"));
    for (auto _ : AState) {
        PStorage root = StgCreateDocfile(file, STGM_CREATE | kRW);
        root->CreateStream(QStringLiteral("History"), kRW)->Write(data.constData(), uint64_t(data.size()));
        root->Commit();  // includes the flush to disk
    }
    AState.SetBytesProcessed(int64_t(AState.iterations()) * kBig);
    AState.counters["peak_rss_MB"] = double(PeakRssKb()) / 1024.0;
}
BENCHMARK(BM_Write50MB)->Unit(benchmark::kMillisecond);

void BM_OpenAndRead50MB(benchmark::State &AState)
{
    const QString file = BigFile();
    QByteArray buffer(kBig, Qt::Uninitialized);
    for (auto _ : AState) {
        PStorage root = StgOpenStorage(file, kRO);
        PStream s = root->OpenStream(QStringLiteral("History"), kRO);
        benchmark::DoNotOptimize(s->Read(buffer.data(), uint64_t(buffer.size())));
    }
    AState.SetBytesProcessed(int64_t(AState.iterations()) * kBig);
}
BENCHMARK(BM_OpenAndRead50MB)->Unit(benchmark::kMillisecond);

void BM_Memcpy50MB(benchmark::State &AState)
{
    const QByteArray data = Payload(kBig);
    QByteArray buffer(kBig, Qt::Uninitialized);
    for (auto _ : AState) {
        std::memcpy(buffer.data(), data.constData(), size_t(kBig));
        benchmark::DoNotOptimize(buffer.data());
    }
    AState.SetBytesProcessed(int64_t(AState.iterations()) * kBig);
}
BENCHMARK(BM_Memcpy50MB)->Unit(benchmark::kMillisecond);

void BM_OpenOnly50MBFile(benchmark::State &AState)
{
    const QString file = BigFile();
    for (auto _ : AState)
        benchmark::DoNotOptimize(StgOpenStorage(file, kRO));
}
BENCHMARK(BM_OpenOnly50MBFile)->Unit(benchmark::kMicrosecond);

void BM_AppendOneStreamTo50MBFile(benchmark::State &AState)
{
    // The history file's append: open, replace one small browser stream, commit the whole image.
    const QString file = BigFile();
    const QByteArray small = Payload(20000);
    for (auto _ : AState) {
        PStorage root = StgOpenStorage(file, kRW);
        PStorage sub = root->CreateStorage(QStringLiteral("Chrome"), kRW | STGM_CREATE);
        sub->CreateStream(QStringLiteral("History"), kRW)->Write(small.constData(), uint64_t(small.size()));
        sub.reset();
        root->Commit();
    }
}
BENCHMARK(BM_AppendOneStreamTo50MBFile)->Unit(benchmark::kMillisecond);

void BM_Open500SmallStreams(benchmark::State &AState)
{
    const QString file = Dir().filePath(QStringLiteral("many.qvd"));
    {
        PStorage root = StgCreateDocfile(file, STGM_CREATE | kRW);
        const QByteArray data = Payload(1500);
        for (int i = 0; i < 500; ++i)
            root->CreateStream(QStringLiteral("S%1").arg(i), kRW)->Write(data.constData(), uint64_t(data.size()));
        root->Commit();
    }
    for (auto _ : AState)
        benchmark::DoNotOptimize(StgOpenStorage(file, kRO));
}
BENCHMARK(BM_Open500SmallStreams)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
