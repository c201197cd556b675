// The viewer on a large history file: opening it until the tree is painted, a browser filter
// change, a search, a date-range change and a drag across the timeline, each until the tree has
// been painted again; the timeline binned again for a new width; an export of 100,000 shown
// visits in each format; resident memory as counters.
//
//   make bench   (or: cmake --build build --target bench_Viewer && build/bench_Viewer)
//   NEVARO_BENCH_RECORDS=200000 build/bench_Viewer   (a smaller file)
//
// The file is made once, in the temporary folder, and kept for later runs.
#include "app/HistoryTreeModel.h"
#include "app/TimelineStrip.h"
#include "app/Viewer.h"
#include "readers/Zentu.QVT.Component.Browsers.h"
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QTemporaryDir>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTreeView>
#include <QMouseEvent>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {
int RecordTotal()
{
    const int n = qEnvironmentVariableIntValue("NEVARO_BENCH_RECORDS");
    return n > 0 ? n : 1000000;
}

// Resident and peak resident memory of this process, in MiB.
double StatusMiB(const char *AField)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray field(AField);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Visits spread over three years, most browsers, a few thousand sites.
QString BenchFile()
{
    const int total = RecordTotal();
    const QString path = QDir::temp().filePath(QStringLiteral("nevaro-bench-%1.qvd").arg(total));
    if (QFileInfo::exists(path))
        return path;
    std::fprintf(stderr, "making %s with %d records...\n", qPrintable(path), total);
    TQVT_Browsers browsers(nullptr);
    const QList<TQVT_Browser *> members = browsers.Members();
    const TDateTime start = 45000.0;  // 2023-03-15
    for (int i = 0; i < total; ++i) {
        TURLRecord r;
        r.VisitCount = uint32_t(1 + i % 17);
        r.LastVisited = start + double(i) * (1095.0 / total);
        r.FirstVisited = r.LastVisited - 3.0;
        r.URL = QStringLiteral("https://site%1.example.com/page/%2?ref=%3").arg(i % 4099).arg(i).arg(i % 13);
        r.Title = i % 11 == 0 ? QString() : QStringLiteral("Page %1 of site %2 - News and articles").arg(i).arg(i % 4099);
        members[i % members.size()]->AddRecord(r);
    }
    bool writeHeader = true;
    browsers.SaveToStorage(path, writeHeader, 1, QString(), ZCodeStream);
    return path;
}

void Paint(Tmdi_qv_Viewer &AViewer)
{
    AViewer.Tree->viewport()->repaint();
    QApplication::processEvents();
}

void BM_OpenFile(benchmark::State &AState)
{
    const QString path = BenchFile();
    for (auto _ : AState) {
        auto viewer = std::make_unique<Tmdi_qv_Viewer>();
        viewer->resize(1000, 700);
        viewer->show();
        QElapsedTimer timer;
        timer.start();
        viewer->OpenFile(path);
        Paint(*viewer);
        AState.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        AState.counters["records"] = viewer->Data()->RecordCount();
        AState.counters["rss_MiB"] = StatusMiB("VmRSS:");
        AState.counters["peak_MiB"] = StatusMiB("VmHWM:");
    }
}
BENCHMARK(BM_OpenFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// One viewer for the filter and search runs, gone before the application is.
std::unique_ptr<Tmdi_qv_Viewer> GShared;

Tmdi_qv_Viewer &OpenViewer()
{
    if (!GShared) {
        GShared = std::make_unique<Tmdi_qv_Viewer>();
        GShared->resize(1000, 700);
        GShared->show();
        GShared->OpenFile(BenchFile());
        Paint(*GShared);
    }
    return *GShared;
}

void BM_FilterChange(benchmark::State &AState)
{
    Tmdi_qv_Viewer &viewer = OpenViewer();
    int k = 0;
    for (auto _ : AState) {
        // Alternate between one browser and all of them.
        const int item = (k++ % 2 == 0) ? 1 + bidChrome : 0;
        QElapsedTimer timer;
        timer.start();
        viewer.cbFilter->setCurrentIndex(item);
        Paint(viewer);
        AState.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        AState.counters["rows"] = viewer.Model()->RowCount();
    }
    viewer.cbFilter->setCurrentIndex(0);
}
BENCHMARK(BM_FilterChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_Search(benchmark::State &AState)
{
    Tmdi_qv_Viewer &viewer = OpenViewer();
    const QString texts[] = {QStringLiteral("SITE42.example"), QStringLiteral("page 7")};
    int k = 0;
    for (auto _ : AState) {
        viewer.eSearch->setEditText(texts[k++ % 2]);
        QElapsedTimer timer;
        timer.start();
        viewer.cmSearch();
        Paint(viewer);
        AState.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        AState.counters["rows"] = viewer.Model()->RowCount();
        AState.counters["rss_MiB"] = StatusMiB("VmRSS:");
    }
}
BENCHMARK(BM_Search)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

// The file's visits run from 2023-03-15 over 1095 days, evenly: a custom range of 110 days holds
// a tenth of them (100,457 of a million), and the filter list's counts are made again with it.
void ShowDays(Tmdi_qv_Viewer &AViewer, QDate AFirst, int ADays)
{
    AViewer.eSearch->setEditText(QString());
    AViewer.eFrom->setDate(AFirst);
    AViewer.eTo->setDate(AFirst.addDays(ADays - 1));
    AViewer.cbDates->setCurrentIndex(3);
}

void BM_DateRangeChange(benchmark::State &AState)
{
    Tmdi_qv_Viewer &viewer = OpenViewer();
    viewer.eSearch->setEditText(QString());
    viewer.cmSearch();
    int k = 0;
    for (auto _ : AState) {
        QElapsedTimer timer;
        timer.start();
        // Alternately a custom range and all dates, each with the counts made anew.
        if (k++ % 2 == 0)
            ShowDays(viewer, QDate(2024, 1, 1), 110);
        else
            viewer.cbDates->setCurrentIndex(0);
        Paint(viewer);
        AState.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        AState.counters["rows"] = viewer.Model()->RowCount();
    }
    viewer.cbDates->setCurrentIndex(0);
}
BENCHMARK(BM_DateRangeChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void Mouse(QWidget *AWidget, QEvent::Type AType, QPoint APos)
{
    const Qt::MouseButtons buttons = AType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(AType, APos, AWidget->mapToGlobal(APos), AType == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(AWidget, &event);
}

// A drag across the timeline's middle third, then a double-click that drops the range: each
// until the tree and the strip have been painted again.
void BM_TimelineBrush(benchmark::State &AState)
{
    Tmdi_qv_Viewer &viewer = OpenViewer();
    viewer.eSearch->setEditText(QString());
    viewer.cmSearch();
    TTimelineStrip *strip = viewer.Timeline;
    const int y = strip->height() / 2, w = strip->width();
    int k = 0;
    for (auto _ : AState) {
        QElapsedTimer timer;
        timer.start();
        if (k++ % 2 == 0) {
            Mouse(strip, QEvent::MouseButtonPress, QPoint(w / 3, y));
            Mouse(strip, QEvent::MouseMove, QPoint(w / 2, y));
            Mouse(strip, QEvent::MouseMove, QPoint(2 * w / 3, y));
            Mouse(strip, QEvent::MouseButtonRelease, QPoint(2 * w / 3, y));
        } else {
            Mouse(strip, QEvent::MouseButtonDblClick, QPoint(w / 2, y));
        }
        Paint(viewer);
        strip->repaint();
        AState.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        AState.counters["rows"] = viewer.Model()->RowCount();
    }
    viewer.cbDates->setCurrentIndex(0);
}
BENCHMARK(BM_TimelineBrush)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// The window made wider and narrower: the strip's bars are binned again for the width and drawn.
void BM_TimelineResize(benchmark::State &AState)
{
    Tmdi_qv_Viewer &viewer = OpenViewer();
    int k = 0;
    for (auto _ : AState) {
        QElapsedTimer timer;
        timer.start();
        viewer.resize(k++ % 2 == 0 ? 1900 : 700, 700);
        QApplication::processEvents();
        viewer.Timeline->repaint();
        AState.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        AState.counters["bars"] = double(viewer.Timeline->ShownBins().size());
    }
    viewer.resize(1000, 700);
}
BENCHMARK(BM_TimelineResize)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_Export(benchmark::State &AState)
{
    Tmdi_qv_Viewer &viewer = OpenViewer();
    ShowDays(viewer, QDate(2024, 1, 1), 110);
    const TExportFormat format = TExportFormat(AState.range(0));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("export.") + ExportExtension(format));
    for (auto _ : AState) {
        QElapsedTimer timer;
        timer.start();
        const QString problem = viewer.ExportShown(file, format);
        AState.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!problem.isEmpty())
            AState.SkipWithError(problem.toStdString().c_str());
        AState.counters["visits"] = viewer.Model()->RowCount();
        AState.counters["MiB"] = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
    }
    viewer.cbDates->setCurrentIndex(0);
}
BENCHMARK(BM_Export)->Arg(int(TExportFormat::Csv))->Arg(int(TExportFormat::Jsonl))->Arg(int(TExportFormat::Html))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GShared.reset();
    return 0;
}
