// One conversion per history record: the cost of each source format, UTC and local.
// Run: cmake --build build --target bench_Timestamps && TZ=Europe/Berlin build/bench_Timestamps
#include "support/Timestamps.h"
#include <benchmark/benchmark.h>

namespace {
template <class TConvert>
void Convert(benchmark::State &AState, TConvert AConvert)
{
    int64_t i = 0;
    for (auto _ : AState) {
        benchmark::DoNotOptimize(AConvert(i));
        i += 1234567;
    }
    AState.SetItemsProcessed(int64_t(AState.iterations()));
}

void BM_FileTimeUtc(benchmark::State &AState)
{
    Convert(AState, [](int64_t i) { return FileTimeToDateTime(131000000000000000ULL + uint64_t(i) * 10000, false); });
}
void BM_FileTimeLocal(benchmark::State &AState)
{
    Convert(AState, [](int64_t i) { return FileTimeToDateTime(131000000000000000ULL + uint64_t(i) * 10000, true); });
}
void BM_ChromiumLocal(benchmark::State &AState)
{
    Convert(AState, [](int64_t i) { return ChromiumTimeToDateTime(true, 13300000000000000LL + i * 1000); });
}
void BM_PRTimeLocal(benchmark::State &AState)
{
    Convert(AState, [](int64_t i) { return MicrosecondsToDateTime(true, 1600000000000000LL + i * 1000); });
}
void BM_FormatDateTime(benchmark::State &AState)
{
    Convert(AState, [](int64_t i) { return FormatDateTime(44000.0 + double(i % 100000000) / 1e6); });
}
} // namespace

BENCHMARK(BM_FileTimeUtc);
BENCHMARK(BM_FileTimeLocal);
BENCHMARK(BM_ChromiumLocal);
BENCHMARK(BM_PRTimeLocal);
BENCHMARK(BM_FormatDateTime);
BENCHMARK_MAIN();
