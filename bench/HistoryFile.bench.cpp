// History file speed and memory with 1,000,000 records: save (and zlib's deflate alone), inflate
// alone, load, and the append of 1,000 new records onto the stored million. Each operation runs in a process of its own, so
// that its peak memory (ru_maxrss) is its own; the figures come back as counters.
// Run: make bench, or build/bench_HistoryFile after `cmake --build build --target bench_HistoryFile`.
//   time          the operation alone (generating the records is not counted)
//   peak_MB       the process's peak resident memory
//   before_MB     resident memory just before the operation (the generated records, for save and append)
//   text_MB       the decoded text of the stream; load_x_inflate and load_x_text relate the load to it
#include "model/Zentu.QVT.Lib.Browser.h"
#include "model/Zentu_SS.h"
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <sys/resource.h>

namespace {

constexpr int kRecords = 1000000;
constexpr int kNew = 1000;

class BenchBrowser : public TQVT_Browser {
public:
    BenchBrowser() : TQVT_Browser(nullptr) { SetBrowserID(bidChrome); }
    void RefreshData() override {}
};

// Addresses and titles of the lengths browsers store: about 90 and 45 characters, a few
// accented letters (which the code page holds), one visit every 30 seconds.
TURLRecord Make(int i)
{
    static const char *const hosts[] = {"www.wikipedia.org", "news.ycombinator.com", "github.com", "www.youtube.com",
                                        "stackoverflow.com", "www.bbc.co.uk", "docs.qt.io", "www.amazon.de",
                                        "mail.google.com", "www.reddit.com", "developer.mozilla.org", "www.lemonde.fr"};
    static const char *const words[] = {"history", "browser", "article", "search", "results", "product", "review",
                                        "question", "answer", "library", "release", "notes", "weather", "travel",
                                        "recipes", "football", "science", "markets", "download", "settings"};
    uint32_t h = uint32_t(i) * 2654435761u;
    auto next = [&] {
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return h;
    };
    TURLRecord r;
    r.URL = QStringLiteral("https://%1/%2/%3-%4/%5?id=%6&utm_source=%7&ref=%8")
                .arg(QLatin1String(hosts[next() % 12]), QLatin1String(words[next() % 20]),
                     QLatin1String(words[next() % 20]), QLatin1String(words[next() % 20]))
                .arg(next() % 100000)
                .arg(next())
                .arg(QLatin1String(words[next() % 20]))
                .arg(next() % 1000);
    r.Title = QStringLiteral("%1 %2 - %3 | %4 %5")
                  .arg(QLatin1String(words[next() % 20]), QLatin1String(words[next() % 20]),
                       QLatin1String(hosts[next() % 12]), QLatin1String(words[next() % 20]))
                  .arg(next() % 10000);
    if (next() % 20 == 0)
        r.Title += QStringLiteral(" \u00e9t\u00e9 M\u00fcnchen");
    r.VisitCount = next() % 37 + 1;
    r.LastVisited = 44000.0 + double(i) * 30.0 / 86400.0;
    r.FirstVisited = r.LastVisited - double(next() % 100);
    return r;
}

void Fill(BenchBrowser &AList, int ACount)
{
    for (int i = 0; i < ACount; ++i)
        AList.AddRecord(Make(i));
}

long PeakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

long RssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Counts what the decoder writes and keeps nothing.
class TNullSink : public QIODevice {
public:
    TNullSink() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 Count = 0;
protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 ASize) override
    {
        Count += ASize;
        return ASize;
    }
};

// One operation in this process; prints "key=value" figures.
int RunChild(const QString &AOp, const QString &AFile)
{
    using Clock = std::chrono::steady_clock;
    BenchBrowser list;
    qint64 bytes = 0;
    long before = 0;
    Clock::time_point start, stop;
    bool header = true;
    if (AOp == QLatin1String("save")) {
        Fill(list, kRecords);
        before = RssKb();
        start = Clock::now();
        list.SaveToStorage(AFile, header, 1, QString(), ZCodeStream);
        stop = Clock::now();
    } else if (AOp == QLatin1String("inflate")) {
        before = RssKb();
        start = Clock::now();
        TStructuredStorage root(nullptr, StgOpenStorage(AFile, STGM_OPEN_READ));
        std::unique_ptr<TStorageStream> s(root.OpenStream(QStringLiteral("Chrome\\History"), STGM_OPEN_READ, false));
        TNullSink sink;
        ZDecodeStream(*s, sink);
        s.reset();
        stop = Clock::now();
        bytes = sink.Count;
    } else if (AOp == QLatin1String("deflate")) {
        // The stored text, coded again: what zlib alone costs of a save.
        QByteArray text;
        {
            TStructuredStorage root(nullptr, StgOpenStorage(AFile, STGM_OPEN_READ));
            std::unique_ptr<TStorageStream> s(root.OpenStream(QStringLiteral("Chrome\\History"), STGM_OPEN_READ, false));
            QBuffer out(&text);
            out.open(QIODevice::WriteOnly);
            ZDecodeStream(*s, out);
        }
        QBuffer in(&text);
        in.open(QIODevice::ReadOnly);
        TNullSink sink;
        before = RssKb();
        start = Clock::now();
        ZCodeStream(in, sink);
        stop = Clock::now();
        bytes = sink.Count;
    } else if (AOp == QLatin1String("load")) {
        before = RssKb();
        start = Clock::now();
        list.LoadFromStorage(AFile, header, ZDecodeStream);
        stop = Clock::now();
    } else if (AOp == QLatin1String("append")) {
        Fill(list, kRecords + kNew);
        before = RssKb();
        start = Clock::now();
        list.AppendToStorage(AFile, header, 1, QString(), ZCodeStream, ZDecodeStream);
        stop = Clock::now();
    } else {
        return 2;
    }
    std::printf("seconds=%.6f peak_kb=%ld before_kb=%ld bytes=%lld records=%d\n",
                std::chrono::duration<double>(stop - start).count(), PeakKb(), before, (long long)bytes,
                list.RecordCount());
    return 0;
}

QString gSelf;

const QString &File()
{
    static QTemporaryDir dir;
    static const QString file = dir.filePath(QStringLiteral("bench.qvd"));
    return file;
}

std::map<QString, double> Child(const QString &AOp)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(gSelf, {QStringLiteral("--history-child"), AOp, File()});
    p.waitForFinished(-1);
    std::map<QString, double> figures;
    for (const QByteArray &kv : p.readAllStandardOutput().trimmed().split(' ')) {
        const int eq = kv.indexOf('=');
        if (eq > 0)
            figures[QString::fromLatin1(kv.left(eq))] = kv.mid(eq + 1).toDouble();
    }
    return figures;
}

std::map<QString, double> gInflate;

void EnsureSaved()
{
    if (!QFile::exists(File()))
        Child(QStringLiteral("save"));
}

void Report(benchmark::State &AState, const std::map<QString, double> &AFigures)
{
    if (!AFigures.count(QStringLiteral("seconds"))) {
        AState.SkipWithError("the child process failed");
        return;
    }
    AState.SetIterationTime(AFigures.at(QStringLiteral("seconds")));
    AState.counters["peak_MB"] = AFigures.at(QStringLiteral("peak_kb")) / 1024.0;
    AState.counters["before_MB"] = AFigures.at(QStringLiteral("before_kb")) / 1024.0;
    AState.counters["records"] = AFigures.at(QStringLiteral("records"));
}

void BM_Save(benchmark::State &AState)
{
    for (auto _ : AState) {
        QFile::remove(File());
        Report(AState, Child(QStringLiteral("save")));
    }
    AState.counters["file_MB"] = double(QFile(File()).size()) / 1048576.0;
}

void BM_InflateOnly(benchmark::State &AState)
{
    EnsureSaved();
    for (auto _ : AState) {
        gInflate = Child(QStringLiteral("inflate"));
        Report(AState, gInflate);
    }
    AState.counters["text_MB"] = gInflate[QStringLiteral("bytes")] / 1048576.0;
}

void BM_DeflateOnly(benchmark::State &AState)
{
    EnsureSaved();
    std::map<QString, double> figures;
    for (auto _ : AState) {
        figures = Child(QStringLiteral("deflate"));
        Report(AState, figures);
    }
    AState.counters["coded_MB"] = figures[QStringLiteral("bytes")] / 1048576.0;
}

void BM_Load(benchmark::State &AState)
{
    EnsureSaved();
    if (gInflate.empty())
        gInflate = Child(QStringLiteral("inflate"));
    std::map<QString, double> figures;
    for (auto _ : AState) {
        figures = Child(QStringLiteral("load"));
        Report(AState, figures);
    }
    const double text = gInflate[QStringLiteral("bytes")];
    if (text > 0 && gInflate[QStringLiteral("seconds")] > 0) {
        AState.counters["load_x_inflate"] = figures[QStringLiteral("seconds")] / gInflate[QStringLiteral("seconds")];
        AState.counters["load_x_text"] = figures[QStringLiteral("peak_kb")] * 1024.0 / text;
        AState.counters["added_x_text"] =
            (figures[QStringLiteral("peak_kb")] - figures[QStringLiteral("before_kb")]) * 1024.0 / text;
    }
}

void BM_Append1000(benchmark::State &AState)
{
    for (auto _ : AState) {
        // Each run appends to a file of exactly the million.
        AState.PauseTiming();
        QFile::remove(File());
        Child(QStringLiteral("save"));
        AState.ResumeTiming();
        Report(AState, Child(QStringLiteral("append")));
    }
}

BENCHMARK(BM_Save)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateOnly)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateOnly)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append1000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--history-child")
        return RunChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    gSelf = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
