/*
 * Drives one viewer window over made-up records and checks what its tree, browser filter, search
 * box and details pane show. The fixture hands a test history to the viewer, and Load fills it and
 * opens a file name, after which the tests read the model by day and visit. Loading and scanning
 * run on a worker thread, yet the calls return only when the work is done, so results are checked
 * without waiting. The order matters: records and failure hooks must be set before the open or
 * scan that uses them. The last two tests use real readers on fixture files and catch the warning
 * boxes.
 */
#include "app/Viewer.h"
#include "app/HistoryTreeModel.h"
#include "app/LocaleFormats.h"
#include "app/ShellOpen.h"
#include "app/ErrorDialogs.h"
#include "app/ScanSettings.h"
#include "readers/Zentu.QVT.Component.Browsers.h"
#include "tests/TestSupport.h"
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "tests/GuiTestSupport.h"
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {
using R = TTestHistory;

// A viewer over test records, in the C locale's formats (English names, 24-hour times).
class ViewerTest : public ::testing::Test {
protected:
    // The formats are fixed before the viewer is made, so that expected texts such as 05.03.2024
    // 11:30:15 do not depend on the machine's locale.
    void SetUp() override
    {
        TFormatSettings settings = FormatSettingsOf(QLocale::c());
        settings.ShortDateFormat = QStringLiteral("dd.MM.yyyy");
        settings.LongTimeFormat = QStringLiteral("HH:mm:ss");
        SetFormatSettings(settings);
        // The fixture keeps this plain pointer to change records and read counters later, and does
        // not delete the object itself.
        data = new TTestHistory;
        viewer = std::make_unique<Tmdi_qv_Viewer>(nullptr, data);
        viewer->resize(900, 600);
    }
    void TearDown() override
    {
        // The viewer goes before the shell hook is cleared, so nothing it might still open can
        // reach the real desktop.
        viewer.reset();
        SetShellOpenHook(nullptr);
    }
    // The records must be in place first, as opening is what brings them into the tree. The file
    // need not exist, because the test history supplies the contents; its name only shows up in
    // the caption.
    void Load(const THistory &ARecords, const QString &AFile = QStringLiteral("/tmp/MACHINE_USER.qvd"))
    {
        data->Records = ARecords;
        viewer->OpenFile(AFile);
    }
    THistoryTreeModel *Model() const { return viewer->Model(); }
    QModelIndex Day(int ADay) const { return Model()->index(ADay, 0); }
    // Visits hang under column 0 of their day, so the parent index is taken from there whichever
    // column is asked for. Both numbers count from the newest, starting at 0.
    QModelIndex Row(int ADay, int ARow, int AColumn = 0) const { return Model()->index(ARow, AColumn, Day(ADay)); }
    QString Text(const QModelIndex &AIndex) const { return AIndex.data(Qt::DisplayRole).toString(); }
    QStringList FilterItems() const
    {
        QStringList items;
        for (int i = 0; i < viewer->cbFilter->count(); ++i)
            items << viewer->cbFilter->itemText(i);
        return items;
    }
    QStringList SearchHistory() const
    {
        QStringList items;
        for (int i = 0; i < viewer->eSearch->count(); ++i)
            items << viewer->eSearch->itemText(i);
        return items;
    }
    void Select(const QModelIndex &AIndex)
    {
        // Selects the whole row and makes it current, as a click would, so that the details pane
        // follows.
        viewer->Tree->selectionModel()->setCurrentIndex(AIndex, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Typing alone changes nothing in the tree; the search happens in cmSearch. Tests that want
    // text typed but not yet searched set the edit text themselves.
    void Search(const QString &AText)
    {
        viewer->eSearch->setEditText(AText);
        viewer->cmSearch();
    }

    TTestHistory *data = nullptr;
    std::unique_ptr<Tmdi_qv_Viewer> viewer;
};

// Three visits by two browsers on two days, given oldest first. The last has no title, which
// brings out the cases where the URL stands in for it.
THistory ThreeBrowsers()
{
    return {
        R::Rec(bidChrome, QStringLiteral("https://example.org/a"), QStringLiteral("Alpha"), 2024, 3, 5, 10, 0),
        R::Rec(bidFirefox, QStringLiteral("https://example.org/b"), QStringLiteral("Beta"), 2024, 3, 5, 11, 30),
        R::Rec(bidChrome, QStringLiteral("https://example.org/c"), QString(), 2024, 3, 6, 9, 15),
    };
}
} // namespace

TEST_F(ViewerTest, CreatedState)
{
    EXPECT_EQ(Model()->rowCount(), 0);
    EXPECT_EQ(viewer->cbFilter->count(), 0);
    EXPECT_FALSE(viewer->bOpen->isEnabled());
    // Data counts as live until a file is loaded. That is what later decides whether a refresh may
    // scan.
    EXPECT_TRUE(data->LiveData());
    EXPECT_GE(viewer->Tree->columnWidth(0), 200);
    EXPECT_FALSE(viewer->Tree->isHeaderHidden()) << "the header resizes the columns";
    EXPECT_TRUE(viewer->Tree->header()->stretchLastSection()) << "the text column takes the rest";
    EXPECT_EQ(viewer->cbFilter->maxVisibleItems(), 15);
    EXPECT_EQ(viewer->cbFilter->toolTip(), QStringLiteral("Browser filter"));
    EXPECT_EQ(viewer->bSearch->text(), QStringLiteral("Search"));
    EXPECT_EQ(viewer->bOpen->text(), QStringLiteral("Open"));
}

TEST_F(ViewerTest, FilterEntriesAndCounts)
{
    Load(ThreeBrowsers());
    // One entry for all browsers, then the twelve browsers in the order of their IDs, so a browser
    // sits at 1 plus its ID. Those without records are listed as well, to keep that sum valid.
    const QStringList expected = {
        QStringLiteral("<All Browsers> (3)"),
        QStringLiteral("Microsoft Internet Explorer (0)"),
        QStringLiteral("Microsoft Edge (0)"),
        QStringLiteral("Mozilla Firefox (1)"),
        QStringLiteral("Google Chrome (2)"),
        QStringLiteral("Apple Safari (0)"),
        QStringLiteral("Opera (0)"),
        QStringLiteral("Vivaldi (0)"),
        QStringLiteral("Yandex Browser (0)"),
        QStringLiteral("Mozilla SeaMonkey (0)"),
        QStringLiteral("Moonchild Productions Pale Moon (0)"),
        QStringLiteral("Microsoft Edge (Chromium) (0)"),
        QStringLiteral("Brave Browser (0)"),
    };
    EXPECT_EQ(FilterItems(), expected);
    EXPECT_EQ(viewer->cbFilter->currentIndex(), 0);
    // The caption takes the file name without folder and extension, so /tmp/MACHINE_USER.qvd gives
    // MACHINE_USER.
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("MACHINE_USER - 3 records"));
}

TEST_F(ViewerTest, EmptyHistory)
{
    Load({}, QStringLiteral("/tmp/empty.qvd"));
    EXPECT_EQ(FilterItems().first(), QStringLiteral("<All Browsers> (0)"));
    // The list does not shrink for an empty history: 1 entry for all and 12 for the browsers.
    EXPECT_EQ(FilterItems().size(), 13);
    for (int i = 1; i < 13; ++i)
        EXPECT_TRUE(FilterItems()[i].endsWith(QStringLiteral(" (0)"))) << FilterItems()[i].toStdString();
    EXPECT_EQ(Model()->rowCount(), 0);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("empty - 0 records"));
}

TEST_F(ViewerTest, DaysNewestFirstWithTheirVisits)
{
    Load(ThreeBrowsers());
    ASSERT_EQ(Model()->rowCount(), 2);
    // 5 March 2024 was a Tuesday.
    EXPECT_EQ(Text(Day(0)), QStringLiteral("Wednesday, 6 March 2024"));
    EXPECT_EQ(Text(Day(1)), QStringLiteral("Tuesday, 5 March 2024"));
    EXPECT_EQ(Text(Model()->index(0, 1)), QString()) << "day rows have no text in the second column";
    // Days are split by date alone, so visits from different browsers share one day row.
    ASSERT_EQ(Model()->rowCount(Day(1)), 2) << "two browsers, one day";
    // Within a day the newest visit comes first too, so Beta at 11:30 stands above Alpha at 10:00.
    EXPECT_EQ(Text(Row(1, 0)), QStringLiteral("11:30:00"));
    EXPECT_EQ(Text(Row(1, 0, 1)), QStringLiteral("Beta"));
    EXPECT_EQ(Text(Row(1, 1, 1)), QStringLiteral("Alpha"));
    EXPECT_EQ(Text(Row(0, 0, 1)), QStringLiteral("https://example.org/c")) << "no title: the URL";
    EXPECT_TRUE(viewer->Tree->isExpanded(Day(0)));
    EXPECT_TRUE(viewer->Tree->isExpanded(Day(1)));
}

TEST_F(ViewerTest, RowsCarryOnlyARecordIndex)
{
    Load(ThreeBrowsers());
    // Sorted oldest first: Alpha 0, Beta 1, c 2. A day row carries its newest record.
    EXPECT_EQ(Model()->RecordIndex(Day(0)), 2);
    // 5 March holds records 0 and 1, and its day row carries 1, the later one. This is how a
    // selected day can show a visit in the details.
    EXPECT_EQ(Model()->RecordIndex(Day(1)), 1);
    EXPECT_EQ(Model()->RecordIndex(Row(1, 0)), 1);
    EXPECT_EQ(Model()->RecordIndex(Row(1, 1)), 0);
    // RowCount counts visits and leaves out day rows: 3 here, while rowCount gives 2 for the top
    // level. The two names differ only in case and are easy to mix up.
    EXPECT_EQ(Model()->RowCount(), 3);
}

TEST_F(ViewerTest, MidnightSplitsDays)
{
    // The visits are one minute apart, 23:59:30 and 00:00:30, so a split by elapsed time would put
    // them together. The calendar date must decide.
    Load({R::Rec(bidChrome, QStringLiteral("https://a.example/"), QStringLiteral("before"), 2024, 1, 1, 23, 59, 30),
          R::Rec(bidChrome, QStringLiteral("https://b.example/"), QStringLiteral("after"), 2024, 1, 2, 0, 0, 30)});
    ASSERT_EQ(Model()->rowCount(), 2);
    EXPECT_EQ(Text(Day(0)), QStringLiteral("Tuesday, 2 January 2024"));
    EXPECT_EQ(Text(Row(0, 0, 1)), QStringLiteral("after"));
    EXPECT_EQ(Text(Day(1)), QStringLiteral("Monday, 1 January 2024"));
    EXPECT_EQ(Text(Row(1, 0, 1)), QStringLiteral("before"));
}

TEST_F(ViewerTest, ZeroDateOpensADayRowWithoutADate)
{
    // The time is left as a new record has it, while browser and URL are filled in, so the visit
    // is otherwise an ordinary one.
    TURLRecord zero;
    zero.Browser = bidIE;
    zero.URL = QStringLiteral("https://zero.example/");
    Load({zero});
    ASSERT_EQ(Model()->rowCount(), 1);
    // No time was recorded: no made-up 1899 (or 1601) date in the tree or the details.
    EXPECT_EQ(Text(Day(0)), QString());
    // The visit keeps a day row above it, if a blank one, so it can still be reached and selected.
    EXPECT_EQ(Model()->rowCount(Day(0)), 1);
    EXPECT_EQ(Text(Row(0, 0, 0)), QString());
    viewer->Tree->selectionModel()->setCurrentIndex(Row(0, 0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(viewer->eTS->text(), QString());
    EXPECT_EQ(viewer->eURL->text(), QStringLiteral("https://zero.example/"));
}

TEST_F(ViewerTest, FilterByBrowser)
{
    Load(ThreeBrowsers());
    // Position 0 is the entry for all browsers, hence the 1 added to the ID.
    viewer->cbFilter->setCurrentIndex(1 + bidFirefox);
    ASSERT_EQ(Model()->rowCount(), 1);
    EXPECT_EQ(Text(Row(0, 0, 1)), QStringLiteral("Beta"));
    viewer->cbFilter->setCurrentIndex(1 + bidOpera);
    EXPECT_EQ(Model()->rowCount(), 0) << "a browser without records";
    // The wording changes with the filter: "0 of 3" while something is held back, plain "3
    // records" when all are shown.
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("MACHINE_USER - 0 of 3 records")) << "the caption counts shown of all";
    viewer->cbFilter->setCurrentIndex(0);
    EXPECT_EQ(Model()->RowCount(), 3);
}

TEST_F(ViewerTest, UnknownBrowserOnlyUnderAllBrowsers)
{
    THistory records = ThreeBrowsers();
    // Dated 7 March, after the other three, so it is the first visit of the first day when it is
    // selected below.
    TURLRecord none = R::Rec(bidNone, QStringLiteral("https://none.example/"), QStringLiteral("None"), 2024, 3, 7, 8, 0);
    records << none;
    Load(records);
    EXPECT_EQ(Model()->RowCount(), 4);
    // Goes through the filter entries of all browsers and looks at each visit listed, as a record
    // without a browser must not turn up under any of them.
    for (int k = 1; k <= BrowserIDCount; ++k) {
        viewer->cbFilter->setCurrentIndex(k);
        for (int d = 0; d < Model()->rowCount(); ++d)
            for (int i = 0; i < Model()->rowCount(Day(d)); ++i)
                EXPECT_NE(Text(Row(d, i, 1)), QStringLiteral("None"));
    }
    viewer->cbFilter->setCurrentIndex(0);
    Select(Row(0, 0));
    // With no browser to name, the text and the picture stay empty, in the details and in the tree
    // alike.
    EXPECT_EQ(viewer->eBrowser->text(), QString());
    EXPECT_TRUE(viewer->imgBrowser->pixmap().isNull());
    EXPECT_FALSE(Model()->data(Row(0, 0, 1), Qt::DecorationRole).isValid());
}

TEST_F(ViewerTest, SearchMarksAndKeepsACaseInsensitiveHistory)
{
    Load(ThreeBrowsers());
    Search(QStringLiteral("Alpha"));
    ASSERT_EQ(Model()->RowCount(), 1);
    EXPECT_EQ(Text(Row(0, 0, 1)), QStringLiteral("Alpha"));
    // The match ignores case, and so does the history: the first spelling, "Alpha", is the one
    // that stays.
    Search(QStringLiteral("ALPHA"));
    EXPECT_EQ(SearchHistory(), QStringList({QStringLiteral("Alpha")})) << "differs only in case: no new entry";
    Search(QStringLiteral("example.org/c"));
    EXPECT_EQ(Model()->RowCount(), 1) << "the URL is searched too";
    EXPECT_EQ(SearchHistory(), QStringList({QStringLiteral("Alpha"), QStringLiteral("example.org/c")}));
    // The box has text but nothing to look for, so the marks of the last search no longer count
    // and the history gains no entry.
    Search(QStringLiteral("   "));
    EXPECT_EQ(Model()->RowCount(), 3) << "blanks only: no search, everything shown";
    EXPECT_EQ(SearchHistory().size(), 2);
}

TEST_F(ViewerTest, FilterChangeUsesTheLastSearchMarks)
{
    Load(ThreeBrowsers());
    Search(QStringLiteral("beta"));
    // Typed but not searched. If the filter change used this text, Firefox would show no rows,
    // since its one record is Beta; a single row proves that the marks of "beta" still hold.
    viewer->eSearch->setEditText(QStringLiteral("alpha"));
    viewer->cbFilter->setCurrentIndex(1 + bidFirefox);
    ASSERT_EQ(Model()->RowCount(), 1) << "old marks, new filter";
    EXPECT_EQ(Text(Row(0, 0, 1)), QStringLiteral("Beta"));
    // Emptying the box rebuilds nothing by itself. The filter change that follows does, and then
    // sees that there is nothing to search for.
    viewer->eSearch->setEditText(QString());
    viewer->cbFilter->setCurrentIndex(0);
    EXPECT_EQ(Model()->RowCount(), 3) << "an empty search box shows everything at the next rebuild";
}

TEST_F(ViewerTest, EnterInTheSearchBoxSearches)
{
    Load(ThreeBrowsers());
    viewer->eSearch->setEditText(QStringLiteral("beta"));
    // The box acts on the release of the key, so release events are sent. They go straight to the
    // widget, which needs no focus for this.
    QKeyEvent shifted(QEvent::KeyRelease, Qt::Key_Return, Qt::ShiftModifier);
    QApplication::sendEvent(viewer->eSearch, &shifted);
    EXPECT_EQ(Model()->RowCount(), 3) << "Shift+Enter does nothing";
    QKeyEvent enter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(viewer->eSearch, &enter);
    EXPECT_EQ(Model()->RowCount(), 1);
}

TEST_F(ViewerTest, CellColoursAndImages)
{
    Load(ThreeBrowsers());
    // Grey is for times and for a URL standing in for a title, navy for a real title.
    const QColor grey(0x80, 0x80, 0x80), navy(0x00, 0x00, 0x80);
    EXPECT_EQ(Row(1, 0, 0).data(Qt::ForegroundRole).value<QColor>(), grey) << "time column";
    EXPECT_EQ(Row(1, 0, 1).data(Qt::ForegroundRole).value<QColor>(), navy) << "a title";
    EXPECT_EQ(Row(0, 0, 1).data(Qt::ForegroundRole).value<QColor>(), grey) << "a URL for want of a title";
    EXPECT_TRUE(Row(0, 0, 1).data(THistoryTreeModel::UnderlineRole).toBool());
    EXPECT_TRUE(Row(1, 0, 1).data(THistoryTreeModel::UnderlineRole).toBool());
    EXPECT_FALSE(Row(1, 0, 0).data(THistoryTreeModel::UnderlineRole).toBool());
    // An invalid value leaves the choice of colour to the view, which is not the same as returning
    // black.
    EXPECT_FALSE(Day(0).data(Qt::ForegroundRole).isValid()) << "day rows keep the defaults";
    EXPECT_FALSE(Day(0).data(THistoryTreeModel::UnderlineRole).toBool());
    EXPECT_FALSE(Row(1, 0, 1).data(Qt::DecorationRole).value<QIcon>().isNull()) << "the browser's mark";
    EXPECT_FALSE(Row(1, 0, 0).data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(Day(0).data(Qt::DecorationRole).isValid());
}

TEST_F(ViewerTest, DetailsOfTheSelectedVisit)
{
    // The visit count is above 2147483647, the largest signed 32-bit number, so a signed
    // conversion would show -294967296.
    Load({R::Rec(bidFirefox, QStringLiteral("https://example.org/b"), QStringLiteral("Beta"), 2024, 3, 5, 11, 30, 15, 4000000000u),
          R::Rec(bidChrome, QStringLiteral(""), QStringLiteral("No address"), 2024, 3, 5, 0, 0, 0)});
    ASSERT_EQ(Model()->rowCount(), 1);
    Select(Row(0, 0));
    EXPECT_EQ(viewer->eBrowser->text(), QStringLiteral("Mozilla Firefox"));
    EXPECT_EQ(viewer->imgBrowser->toolTip(), QStringLiteral("Mozilla Firefox"));
    EXPECT_FALSE(viewer->imgBrowser->pixmap().isNull());
    EXPECT_EQ(viewer->eTitle->text(), QStringLiteral("Beta"));
    EXPECT_EQ(viewer->eURL->text(), QStringLiteral("https://example.org/b"));
    EXPECT_EQ(viewer->eTS->text(), QStringLiteral("05.03.2024 11:30:15"));
    EXPECT_EQ(viewer->eVC->text(), QStringLiteral("4000000000")) << "unsigned";
    EXPECT_TRUE(viewer->bOpen->isEnabled());
    // The second visit is at exactly 00:00:00, where the time part is left out, and it has no URL,
    // so there is nothing for Open to act on.
    Select(Row(0, 1));
    EXPECT_EQ(viewer->eTS->text(), QStringLiteral("05.03.2024")) << "midnight: no time";
    EXPECT_FALSE(viewer->bOpen->isEnabled()) << "no URL";
    Select(Day(0));
    EXPECT_EQ(viewer->eTitle->text(), QStringLiteral("Beta")) << "a day row shows its newest visit";
    EXPECT_TRUE(viewer->bOpen->isEnabled());
    // This drops the selection but leaves the current index where it was, so the details must
    // follow the selection and not the current row.
    viewer->Tree->selectionModel()->clearSelection();
    EXPECT_FALSE(viewer->bOpen->isEnabled());
    for (QLineEdit *edit : {viewer->eBrowser, viewer->eTitle, viewer->eURL, viewer->eTS, viewer->eVC})
        EXPECT_TRUE(edit->text().isEmpty()) << "nothing selected: the details clear";
    EXPECT_TRUE(viewer->imgBrowser->pixmap().isNull());
}

TEST_F(ViewerTest, OpenHandsOnlyWebAddressesToTheShell)
{
    QStringList opened;
    // Catches what would be handed to the desktop, so no browser starts during the test.
    SetShellOpenHook([&](const QString &AURL) { opened << AURL; });
    Load({R::Rec(bidChrome, QStringLiteral("https://example.org/page?q=1"), QStringLiteral("web"), 2024, 3, 5, 10, 0),
          R::Rec(bidChrome, QStringLiteral("file:///etc/passwd"), QStringLiteral("local"), 2024, 3, 5, 11, 0),
          R::Rec(bidChrome, QStringLiteral("javascript:alert(1)"), QStringLiteral("script"), 2024, 3, 5, 12, 0)});
    // The newest comes first, so the order tried is script, local file, web page. cmOpen is called
    // directly, past the button, so the check on the address has to be in the command itself.
    for (int i = 0; i < 3; ++i) {
        Select(Row(0, i));
        viewer->cmOpen();
    }
    EXPECT_EQ(opened, QStringList({QStringLiteral("https://example.org/page?q=1")}));
}

TEST_F(ViewerTest, CtrlPageKeysCollapseAndExpand)
{
    Load(ThreeBrowsers());
    // The modifiers must be exactly Ctrl: one more, as here, or none, as further down, and the key
    // is left alone.
    viewer->TreeKeyUp(Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(viewer->Tree->isExpanded(Day(0))) << "Ctrl+Shift+Page Up does nothing";
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_PageUp, Qt::ControlModifier);
    QApplication::sendEvent(viewer->Tree, &up);
    EXPECT_FALSE(viewer->Tree->isExpanded(Day(0)));
    EXPECT_FALSE(viewer->Tree->isExpanded(Day(1)));
    viewer->TreeKeyUp(Qt::Key_PageDown, Qt::NoModifier);
    EXPECT_FALSE(viewer->Tree->isExpanded(Day(0)));
    viewer->TreeKeyUp(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_TRUE(viewer->Tree->isExpanded(Day(0)));
    EXPECT_TRUE(viewer->Tree->isExpanded(Day(1)));
}

TEST_F(ViewerTest, LoadedFileIgnoresRefresh)
{
    Load(ThreeBrowsers());
    EXPECT_FALSE(data->LiveData());
    // A viewer on a loaded file is no longer live, so this neither scans nor writes. Otherwise a
    // refresh would add this machine's visits to a file that may come from another one.
    viewer->RefreshData();
    EXPECT_EQ(data->Refreshes, 0);
    EXPECT_TRUE(data->Appended.isEmpty());
    EXPECT_EQ(Model()->RowCount(), 3);
}

TEST_F(ViewerTest, ScanRunsOffTheUserInterfaceThreadAndAppends)
{
    data->Records = ThreeBrowsers();
    // One entry in the history and another text in the box, to tell apart what a scan clears and
    // what it keeps.
    viewer->eSearch->addItem(QStringLiteral("kept"));
    viewer->eSearch->setEditText(QStringLiteral("typed"));
    viewer->OpenLocal();
    // Checked right after the call, with no wait: OpenLocal returns once the worker has finished.
    ASSERT_EQ(data->Refreshes, 1);
    EXPECT_NE(data->RefreshThread, QThread::currentThread());
    // One scan appends once, to the local history file, which then becomes the viewer's own file
    // name.
    EXPECT_EQ(data->Appended, QStringList({Tmdi_qv_Viewer::LocalHistoryFileName()}));
    EXPECT_EQ(viewer->Filename(), Tmdi_qv_Viewer::LocalHistoryFileName());
    EXPECT_TRUE(viewer->Filename().endsWith(QStringLiteral(".qvd")));
    EXPECT_EQ(viewer->eSearch->currentText(), QString()) << "the search box is emptied";
    EXPECT_EQ(SearchHistory(), QStringList({QStringLiteral("kept")})) << "its history stays";
    EXPECT_EQ(Model()->RowCount(), 3);
    // Still live after a scan, unlike after opening a file, so a second refresh reads again.
    viewer->RefreshData();
    EXPECT_EQ(data->Refreshes, 2) << "a scan may be repeated";
    EXPECT_EQ(viewer->cbFilter->currentIndex(), 0);
}

TEST_F(ViewerTest, UnwritableHistoryFileFailsTheScan)
{
    data->Records = ThreeBrowsers();
    // Thrown while the scan stores its records, when reading is already over.
    data->OnAppend = [](const QString &) { throw std::runtime_error("Access denied."); };
    try {
        viewer->OpenLocal();
        // Reached only if no exception came.
        ADD_FAILURE() << "the scan did not fail";
    } catch (const std::runtime_error &e) {
        // The reason is kept and the file name put before it, so whoever catches this can show the
        // text as it stands.
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Cannot write file %1.\nAccess denied.").arg(Tmdi_qv_Viewer::LocalHistoryFileName()));
    }
    // Filling the tree must not depend on the save, or a full disk would cost the user the view of
    // what was just read.
    EXPECT_EQ(Model()->RowCount(), 3) << "the collected records are shown all the same";
    EXPECT_EQ(viewer->cbFilter->count(), 13);
    EXPECT_TRUE(viewer->NotSaved());
    EXPECT_TRUE(viewer->windowTitle().endsWith(QStringLiteral("records (not saved)"))) << viewer->windowTitle().toStdString();
    // Busy state and cursor have to be given back on the failing path too, or the window would
    // look as if it were still scanning.
    EXPECT_FALSE(viewer->Busy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is back";
}

TEST_F(ViewerTest, FailedOpenLeavesTheTreeEmptyAndPasses)
{
    data->OnLoad = [](const QString &) { throw std::runtime_error("damaged"); };
    // The exception starts on the worker and has to be carried over to the calling thread. Left to
    // escape from the worker, it would end the program.
    EXPECT_THROW(viewer->OpenFile(QStringLiteral("/tmp/broken.qvd")), std::runtime_error);
    EXPECT_NE(data->LoadThread, QThread::currentThread());
    EXPECT_EQ(Model()->RowCount(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ViewerTest, RecordsOfAChangedListAreNeverReadOutOfRange)
{
    Load(ThreeBrowsers());
    // The list shrinks under the tree (as during a failed refresh): rows past its end show nothing.
    data->Records = {};
    bool readHeader = true;
    // Called on the data itself, without telling the viewer, so the tree still has rows for
    // records 0 to 2 while the list is empty. The flag needs a variable because it is passed by
    // reference.
    data->LoadFromStorage(QString(), readHeader, nullptr);
    EXPECT_EQ(Text(Row(0, 0, 1)), QString());
    // Callers of Record must be ready for null, as a valid row does not promise a record behind
    // it.
    EXPECT_EQ(Model()->Record(Row(0, 0)), nullptr);
}

// A scan of a home whose Opera history is damaged: one warning box names that source, the rest
// is shown, each Chromium record with its profile; "Every Visit" in the settings lists every visit.
TEST(ViewerScan, FailedSourcesInOneBoxProfilesAndEveryVisit)
{
    NEVARO_FIXTURE_OR_SKIP(localState, "chromium-156/Local State");
    // Turns the standard locations to test folders, so that the scan does not pick up the user's
    // own.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir tmp;
    const QString home = tmp.filePath("home");
    const QString chromium = QFileInfo(localState).path();
    // Local State holds the profile names, and the two History files belong to two profiles. The
    // folder layout is kept, since a profile is found by its place under the browser's folder.
    for (const char *file : {"Local State", "Default/History", "Profile 1/History"}) {
        const QString target = home + "/.config/chromium/" + QString::fromUtf8(file);
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(chromium + "/" + QString::fromUtf8(file), target));
    }
    const QString dat = home + "/.config/opera/global_history.dat";
    QDir().mkpath(QFileInfo(dat).path());
    {
        QFile f(dat);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two lines only, too few for one entry, so the reader gives the file up and the box says
        // where it stopped.
        f.write("Only\nhttps://only.example/\n");
    }
    // The reader looks under the temporary home, and the scan writes its history file into the
    // temporary folder. All four last until the end of the test, covering both scans.
    ScopedEnv homeVar("HOME", home.toUtf8()), xdg("XDG_CONFIG_HOME", QByteArray()),
        chromeVar("CHROME_CONFIG_HOME", QByteArray()), historyDir("NEVARO_HISTORY_DIR", tmp.path().toUtf8());
    QStringList boxes;
    SetMessageDialogHook([&](const TMessageDialogRequest &ARequest) {
        boxes << ARequest.Text;
        EXPECT_EQ(ARequest.Kind, mtWarning);
        return QMessageBox::Ok;
    });

    // Set before the viewer is made, so that its scan starts with the setting already in place.
    SetEveryVisitSetting(false);
    {
        Tmdi_qv_Viewer viewer;
        viewer.OpenLocal();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains("Opera: " + dat + ": not a text history (line 2 of 2 missing)")) << boxes[0].toStdString();
        // Chromium's records count under bidChrome. With the setting off the sum is 3 + 2 = 5; the
        // second scan, which lists every visit, gives 5 + 3 = 8.
        EXPECT_EQ(viewer.Browsers()->GetBRC(bidChrome), 3 + 2);
        // The newest visit is in the Default profile, which Local State calls "Your Chromium".
        const THistoryTreeModel *model = viewer.Model();
        ASSERT_GT(model->rowCount(), 0);
        // Picks the first day row, which stands for its newest visit, so the profile label is
        // filled without opening the day.
        viewer.Tree->selectionModel()->setCurrentIndex(model->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        EXPECT_TRUE(viewer.lProfile->text().startsWith(QStringLiteral("Profile: "))) << viewer.lProfile->text().toStdString();
    }
    SetEveryVisitSetting(true);
    EXPECT_TRUE(EveryVisitSetting());
    {
        Tmdi_qv_Viewer viewer;
        viewer.OpenLocal();
        EXPECT_EQ(viewer.Browsers()->GetBRC(bidChrome), 5 + 3);
    }
    // The setting outlives the viewers, so it is switched off again for the tests that follow.
    SetEveryVisitSetting(false);
    SetMessageDialogHook(nullptr);
    // The Opera file is still damaged at the second scan, so each of the two scans has brought one
    // box.
    EXPECT_EQ(boxes.size(), 2);
}

// A history file whose Chrome stream is damaged (the fuzz seed of that case) opens with the
// other browsers' records, and one warning box names the damaged stream.
TEST(ViewerOpen, DamagedStreamIsNamedAndTheRestShown)
{
    // Taken from the source tree by a path fixed at build time, so the test does not depend on the
    // folder it is started from.
    const QString file = QStringLiteral(NEVARO_SOURCE_DIR "/fuzz/corpus/HistoryFile/damaged-stream.qvd");
    QStringList boxes;
    SetMessageDialogHook([&](const TMessageDialogRequest &ARequest) {
        boxes << ARequest.Text;
        EXPECT_EQ(ARequest.Kind, mtWarning);
        return QMessageBox::Ok;
    });
    {
        Tmdi_qv_Viewer viewer;
        viewer.OpenFile(file);
        // The damage is confined to one stream. OpenFile does not throw here, and the Firefox
        // records are there to be shown.
        EXPECT_GT(viewer.Browsers()->GetBRC(bidFirefox), 0);
    }
    SetMessageDialogHook(nullptr);
    // Checked before the text is read, because a list without boxes has no entry 0.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("The Chrome history stored in %1 is damaged").arg(file))) << boxes[0].toStdString();
}
