// A viewer open on a history file that another program writes offers to reload it.
#include "app/FileChangeBar.h"
#include "app/Viewer.h"
#include "model/ZStream.h"
#include "tests/GuiTestSupport.h"
#include "tests/TestBrowser.h"
#include "tests/TestSupport.h"
#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QTemporaryDir>

namespace {
// Chrome's records 0 .. ACount - 1, saved as another program would.
void WriteHistory(const QString &AFile, int ACount)
{
    TestBrowser chrome(bidChrome);
    for (int i = 0; i < ACount; ++i) {
        TURLRecord r;
        r.LastVisited = 45000 + i;
        r.URL = QStringLiteral("https://%1.example/").arg(i);
        chrome.AddRecord(r);
    }
    bool header = true;
    chrome.SaveToStorage(AFile, header, 1, QString(), ZCodeStream);
}

// Serves events until AReady holds, for at most 20 s (the watch reports through the event loop).
bool Await(const std::function<bool()> &AReady)
{
    const QDeadlineTimer deadline(20000);
    while (!AReady() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return AReady();
}
} // namespace

TEST(FileChangeBar, OffersToReloadWhenAnotherProgramWritesTheFile)
{
    QTemporaryDir folder;
    const QString file = folder.filePath("MACHINE_USER.qvd");
    WriteHistory(file, 1);
    Tmdi_qv_Viewer viewer;
    viewer.resize(900, 600);
    viewer.show();
    viewer.OpenFile(file);
    ASSERT_EQ(viewer.Data()->RecordCount(), 1);
    auto *bar = viewer.findChild<TFileChangeBar *>();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    // Another file in the folder changes nothing.
    WriteHistory(folder.filePath("OTHER.qvd"), 1);

    WriteHistory(file, 2);
    ASSERT_TRUE(Await([bar] { return bar->isVisible(); }));
    EXPECT_GT(bar->geometry().height(), 0);
    bar->ReloadButton()->click();
    EXPECT_EQ(viewer.Data()->RecordCount(), 2);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(bar->Changed());
    EXPECT_EQ(viewer.findChildren<TFileChangeBar *>().size(), 1) << "one bar, whatever the reloads";

    // Dismissed, it keeps what is shown, and comes back at the next write.
    WriteHistory(file, 3);
    ASSERT_TRUE(Await([bar] { return bar->isVisible(); }));
    bar->DismissButton()->click();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(viewer.Data()->RecordCount(), 2);
    WriteHistory(file, 4);
    EXPECT_TRUE(Await([bar] { return bar->isVisible(); }));
}

TEST(FileChangeBar, AViewerOfAScanHasNone)
{
    QTemporaryDir folder;
    ScopedEnv history("NEVARO_HISTORY_DIR", folder.path().toUtf8());
    auto *data = new TestBrowser(bidChrome);
    Tmdi_qv_Viewer viewer(nullptr, data);
    viewer.OpenLocal();
    EXPECT_EQ(viewer.findChild<TFileChangeBar *>(), nullptr);
}
