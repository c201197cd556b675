// The viewer as a person uses it: dates, timeline, export, the visit's menu and keys, layout.
#include "app/ErrorDialogs.h"
#include "app/HistoryTreeModel.h"
#include "app/LocaleFormats.h"
#include "app/ShellOpen.h"
#include "app/TimelineStrip.h"
#include "app/Viewer.h"
#include "tests/GuiTestSupport.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {
using R = TTestHistory;

// Each test gets its own viewer over an in-memory history. Load fills the history and opens it,
// the test then drives the viewer's controls directly, and Model, Day, Row and FilterItems read
// back what the user would see. Load comes first, since the indexes and counts exist only for a
// loaded history.
class ViewerUseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected texts are written out in the tests, so the formats start from the C locale
        // and not from the machine's. They are set before the viewer is built, so that whatever it
        // formats from then on uses them.
        TFormatSettings settings = FormatSettingsOf(QLocale::c());
        settings.ShortDateFormat = QStringLiteral("dd.MM.yyyy");
        SetFormatSettings(settings);
        data = new TTestHistory;
        viewer = std::make_unique<Tmdi_qv_Viewer>(nullptr, data);
        viewer->resize(900, 600);
    }
    void TearDown() override
    {
        // The test body's locals are gone by now, and a hook set there holds a reference to its
        // list of opened addresses. Clearing it keeps later tests from calling into a dead list.
        viewer.reset();
        SetShellOpenHook(nullptr);
    }
    void Load(const THistory &ARecords)
    {
        // The records are put in place before OpenFile, which makes the viewer show them. The
        // file's name gives the start of the caption, as in "MACHINE_USER - 3 records".
        data->Records = ARecords;
        viewer->OpenFile(QStringLiteral("/tmp/MACHINE_USER.qvd"));
    }
    THistoryTreeModel *Model() const { return viewer->Model(); }
    // Day rows run newest first, and so do the visits below them. With ThreeVisits, Day(0) is
    // 2024-03-06 and Day(1) is 2024-03-05; Row(1, 0) is Beta at 11:30 and Row(1, 1) is Alpha at
    // 10:00.
    QModelIndex Day(int ADay) const { return Model()->index(ADay, 0); }
    QModelIndex Row(int ADay, int ARow) const { return Model()->index(ARow, 0, Day(ADay)); }
    void Select(const QModelIndex &AIndex)
    {
        // Makes the row both current and selected across its columns, as a click would, so that
        // the detail lines and the menu's commands have a row to work on.
        viewer->Tree->selectionModel()->setCurrentIndex(AIndex, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The texts carry the counts. Entry 0 stands for all browsers, and a browser's entry is at 1 +
    // its TBrowserID, which is why the tests index with 1 + bidChrome.
    QStringList FilterItems() const
    {
        QStringList items;
        for (int i = 0; i < viewer->cbFilter->count(); ++i)
            items << viewer->cbFilter->itemText(i);
        return items;
    }

    // Handed to the viewer when that is built and not deleted by the fixture. Load changes its
    // records through this pointer.
    TTestHistory *data = nullptr;
    std::unique_ptr<Tmdi_qv_Viewer> viewer;
};

// Two visits on 2024-03-05, one on 2024-03-06.
THistory ThreeVisits()
{
    // Listed oldest first, and RecordAt counts in this order: RecordAt(1) is Beta. The last visit
    // has no title.
    return {
        R::Rec(bidChrome, QStringLiteral("https://example.org/a"), QStringLiteral("Alpha"), 2024, 3, 5, 10, 0),
        R::Rec(bidFirefox, QStringLiteral("https://example.org/b"), QStringLiteral("Beta"), 2024, 3, 5, 11, 30),
        R::Rec(bidChrome, QStringLiteral("https://example.org/c"), QString(), 2024, 3, 6, 9, 15),
    };
}

// A visit ADaysAgo days before today, at noon; today's before noon is at the present second, so
// that it is not in the future (the last days end now).
TURLRecord DaysAgo(int ADaysAgo, TBrowserID ABrowser)
{
    // The clock is read once, so that date and time belong to the same moment. At 08:30:15 a visit
    // of today gets 08:30:15; from noon on it gets 12:00:00. Dropping the milliseconds can only
    // move it back, never past now.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date().addDays(-ADaysAgo);
    const QTime t = ADaysAgo == 0 && now.time() < QTime(12, 0) ? now.time() : QTime(12, 0);
    return R::Rec(ABrowser, QStringLiteral("https://example.org/%1").arg(ADaysAgo), QStringLiteral("d%1").arg(ADaysAgo),
                  d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}
} // namespace

// Takes one visit from each of three distances and checks that a date choice narrows the tree and
// the counts in the browser list together.
TEST_F(ViewerUseTest, DateChoicesFilterTheTreeAndTheCounts)
{
    Load({DaysAgo(40, bidFirefox), DaysAgo(10, bidChrome), DaysAgo(0, bidChrome)});
    struct Case { int choice; int rows; const char *all; const char *chrome; const char *firefox; };
    // Choice 1 reaches today's visit but not the one 10 days back; choice 2 takes in that one too
    // but not the one 40 days back. A browser without visits in the range keeps its entry, with a
    // count of 0. RowCount counts visits, not day rows.
    const Case cases[] = {
        {0, 3, "<All Browsers> (3)", "Google Chrome (2)", "Mozilla Firefox (1)"},
        {1, 1, "<All Browsers> (1)", "Google Chrome (1)", "Mozilla Firefox (0)"},
        {2, 2, "<All Browsers> (2)", "Google Chrome (2)", "Mozilla Firefox (0)"},
    };
    for (const Case &c : cases) {
        viewer->cbDates->setCurrentIndex(c.choice);
        EXPECT_EQ(Model()->RowCount(), c.rows) << viewer->cbDates->currentText().toStdString();
        const QStringList items = FilterItems();
        // Fatal on failure, because the lines below index into the list by browser id.
        ASSERT_EQ(items.size(), 13);
        EXPECT_EQ(items[0], QString::fromLatin1(c.all));
        EXPECT_EQ(items[1 + bidChrome], QString::fromLatin1(c.chrome));
        EXPECT_EQ(items[1 + bidFirefox], QString::fromLatin1(c.firefox));
    }
    // Depends on the last case above: choice 2 is still set and shows two of the three visits.
    EXPECT_TRUE(viewer->windowTitle().endsWith(QStringLiteral(" - 2 of 3 records"))) << "the caption counts shown of all";
}

TEST_F(ViewerUseTest, CustomRangeIncludesBothDaysAndKeepsTheBrowserFilter)
{
    Load(ThreeVisits());
    EXPECT_TRUE(viewer->eFrom->isHidden()) << "the day boxes show only for a custom range";
    viewer->cbFilter->setCurrentIndex(1 + bidChrome);
    // The days are set while their boxes are still hidden, and choosing the custom range then uses
    // them as they stand instead of spanning the whole history.
    viewer->eFrom->setDate(QDate(2024, 3, 5));
    viewer->eTo->setDate(QDate(2024, 3, 5));
    viewer->cbDates->setCurrentIndex(3);
    EXPECT_FALSE(viewer->eFrom->isHidden());
    EXPECT_EQ(viewer->cbFilter->currentIndex(), 1 + bidChrome) << "the browser stays chosen";
    EXPECT_EQ(Model()->RowCount(), 1) << "Alpha: Chrome on 2024-03-05";
    // Two, although the tree shows one row: Alpha and Beta both fall on the 5th, and the count for
    // all browsers ignores the browser chosen.
    EXPECT_EQ(FilterItems()[0], QStringLiteral("<All Browsers> (2)"));
    viewer->eTo->setDate(QDate(2024, 3, 6));
    // A typed day is applied once the boxes rest.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !viewer->DateTimer->isActive(); }));
    // Alpha on the 5th and the Chrome visit of the 6th at 09:15. Were the range to end at the
    // start of the 6th, the second would drop out and the count would stay at 1.
    EXPECT_EQ(Model()->RowCount(), 2) << "the last day is included whole";
}

TEST_F(ViewerUseTest, EveryDateChoiceKeepsTheBrowserFilter)
{
    Load({DaysAgo(40, bidFirefox), DaysAgo(20, bidFirefox), DaysAgo(10, bidChrome), DaysAgo(0, bidChrome)});
    viewer->cbFilter->setCurrentIndex(1 + bidFirefox);
    // Firefox's visits of 40 and 20 days ago in each range; a custom range first spans all visits.
    struct Case { int choice; int rows; };
    // The order matters. Choice 1 leaves Firefox with no rows, and the filter must survive that;
    // choices 0 and 2 come again after the custom range, to show that it leaves nothing behind.
    const Case cases[] = {{1, 0}, {0, 2}, {2, 1}, {3, 2}, {0, 2}, {2, 1}};
    for (const Case &c : cases) {
        viewer->cbDates->setCurrentIndex(c.choice);
        const std::string choice = viewer->cbDates->currentText().toStdString();
        EXPECT_EQ(viewer->cbFilter->currentIndex(), 1 + bidFirefox) << choice;
        EXPECT_EQ(Model()->RowCount(), c.rows) << choice;
    }
}

TEST_F(ViewerUseTest, DaysTypedRebuildOnceTheyRestAndListChoicesAtOnce)
{
    Load(ThreeVisits());
    // Declared before the counting object and so destroyed after it: the connection ends while the
    // counter it refers to still exists.
    int builds = 0;
    // Counted only while this test runs: the viewer's close resets the model again.
    QObject counting;
    QObject::connect(Model(), &QAbstractItemModel::modelReset, &counting, [&builds] { ++builds; });
    viewer->cbDates->setCurrentIndex(3);
    EXPECT_EQ(builds, 1) << "a choice from the list applies at once";
    EXPECT_EQ(Model()->RowCount(), 3) << "the first custom range spans 2024-03-05 to 2024-03-06";

    // Spinning the first day from the 5th up to the 7th and back to the 6th.
    viewer->eFrom->setCurrentSection(QDateTimeEdit::DaySection);
    // The day goes 5, 6, 7 and back to 6. Each step changes the date, and the rebuild has to wait
    // for the last one.
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Down})
        QTest::keyClick(viewer->eFrom, key);
    ASSERT_EQ(viewer->eFrom->date(), QDate(2024, 3, 6));
    EXPECT_EQ(builds, 1) << "nothing is rebuilt while the day still changes";
    EXPECT_EQ(viewer->DateTimer->interval(), Tmdi_qv_Viewer::DateDelayMs);
    // Runs the event loop until the timer has fired. The count is then compared with exactly 2,
    // since a rebuild for each step would have made it 4.
    ASSERT_TRUE(QTest::qWaitFor([&builds] { return builds > 1; }));
    EXPECT_EQ(builds, 2) << "one rebuild for the three steps";
    EXPECT_EQ(Model()->RowCount(), 1) << "the day it came to rest on: the 6th";

    // A day typed, then a choice from the list before the boxes rest: the choice wins at once.
    viewer->eFrom->setDate(QDate(2024, 3, 5));
    EXPECT_TRUE(viewer->DateTimer->isActive());
    // The list choice must also stop the pending timer. Otherwise the typed day would cause a
    // fourth rebuild after the choice had already been applied.
    viewer->cbDates->setCurrentIndex(0);
    EXPECT_EQ(builds, 3);
    EXPECT_FALSE(viewer->DateTimer->isActive()) << "no second rebuild follows";
    EXPECT_EQ(Model()->RowCount(), 3);
}

// Follows the link between strip and tree both ways: loading and searching change the bins, and a
// click on a bin moves the tree's selection.
TEST_F(ViewerUseTest, TimelineFollowsTheViewAndAClickSelectsThatDay)
{
    Load(ThreeVisits());
    // Bins run oldest first, opposite to the tree: bins[0] is the 5th with two visits, bins[1] the
    // 6th with one. PerBrowser is offset by one in the same way as the filter list.
    const std::vector<TTimelineBin> &bins = viewer->Timeline->Bins();
    ASSERT_EQ(bins.size(), 2u);
    EXPECT_EQ(bins[0].Total, 2);
    EXPECT_EQ(bins[0].PerBrowser[1 + bidFirefox], 1);
    EXPECT_EQ(bins[1].Total, 1);
    viewer->show();
    // The click position is computed from the strip's width, which is settled only once the window
    // has been laid out and shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    // The left half of the strip is the older day, the tree's second day row.
    QTest::mouseClick(viewer->Timeline, Qt::LeftButton, Qt::NoModifier, QPoint(viewer->Timeline->width() / 4, 20));
    EXPECT_EQ(viewer->Tree->currentIndex(), Day(1));
    EXPECT_EQ(viewer->eTitle->text(), QStringLiteral("Beta")) << "the day's newest visit";
    viewer->eSearch->setEditText(QStringLiteral("alpha"));
    // Setting the text alone does not search; the command has to be run. Case does not matter:
    // "alpha" finds "Alpha", which leaves one day and one bin.
    viewer->cmSearch();
    ASSERT_EQ(viewer->Timeline->Bins().size(), 1u) << "the search narrows the timeline";
    EXPECT_EQ(viewer->Timeline->Bins()[0].Total, 1);
}

TEST_F(ViewerUseTest, EnterDoubleClickAndTheVisitMenuOpenAndCopy)
{
    QStringList opened;
    // Collects the addresses instead of opening them, so the test can count and compare what would
    // have been opened. The list is captured by reference and has to outlive each use of the hook.
    SetShellOpenHook([&opened](const QString &AURL) { opened << AURL; });
    Load(ThreeVisits());
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    viewer->Tree->setFocus();
    Select(Row(1, 0));
    QTest::keyClick(viewer->Tree, Qt::Key_Return);
    EXPECT_EQ(opened, QStringList({QStringLiteral("https://example.org/b")})) << "Enter opens the visit";
    Select(Day(1));
    QTest::keyClick(viewer->Tree, Qt::Key_Return);
    EXPECT_EQ(opened.size(), 1) << "Enter on a day row opens nothing";
    Select(Row(0, 0));
    // visualRect gives viewport coordinates, so the mouse events go to the viewport and not to the
    // tree itself.
    const QRect cell = viewer->Tree->visualRect(Row(0, 0));
    QTest::mouseClick(viewer->Tree->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(viewer->Tree->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(opened.last(), QStringLiteral("https://example.org/c")) << "a double-click opens";

    // The older visit of the 5th, Alpha. The keys and the menu actions below work on the current
    // row, so the menu need not be shown for them.
    Select(Row(1, 1));
    QTest::keyClick(viewer->Tree, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://example.org/a")) << "Ctrl+C: the address";
    QStringList captions;
    for (QAction *a : viewer->TreeMenu->actions())
        captions << a->text();
    // Also fixes the order of the actions, on which the triggers by position below rely: 0 opens,
    // 2 copies the title.
    EXPECT_EQ(captions, QStringList({QStringLiteral("&Open"), QStringLiteral("Copy &Address"), QStringLiteral("Copy &Title")}));
    viewer->TreeMenu->actions()[2]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Alpha"));
    viewer->TreeMenu->actions()[0]->trigger();
    EXPECT_EQ(opened.last(), QStringLiteral("https://example.org/a"));
}

TEST_F(ViewerUseTest, ExportWritesWhatTheTreeShowsOldestFirst)
{
    Load(ThreeVisits());
    // Leaves the first and third visits. The export follows the filter, so Beta must not appear in
    // the file.
    viewer->cbFilter->setCurrentIndex(1 + bidChrome);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shown.csv"));
    // An empty result means success; otherwise it holds the error text, which a failing assertion
    // then prints.
    ASSERT_EQ(viewer->ExportShown(file, TExportFormat::Csv), QString());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The text ends with a line end, so the split yields an empty last piece: header, two records
    // and that piece make 4.
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("browser,visit_count,")) << "the header of nevaro-cli's csv";
    EXPECT_TRUE(lines[1].contains("https://example.org/a")) << "oldest first, Chrome only";
    EXPECT_TRUE(lines[2].contains("https://example.org/c"));
    EXPECT_EQ(lines.size(), 4) << "two records and the final line end";
}

TEST_F(ViewerUseTest, ColumnsFitTheFontAndTheTextTakesTheRest)
{
    Load(ThreeVisits());
    viewer->resize(1500, 700);
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    const QFontMetrics metrics(viewer->Tree->font());
    // The longest day text of the C locale: "Wednesday, 27.September, 2023".
    TDateTime longest = 0;
    TryEncodeDateTime(2023, 9, 27, 0, 0, 0, 0, longest);
    // Day text is drawn to the right of the branch indentation, so the column has to hold both.
    const int needed = metrics.horizontalAdvance(FormatDayText(longest)) + viewer->Tree->indentation();
    EXPECT_GE(viewer->Tree->columnWidth(0), needed) << "day rows are not cut";
    const int wide = viewer->Tree->columnWidth(1);
    // The two columns together fill the viewport, with two pixels of tolerance.
    EXPECT_GE(viewer->Tree->columnWidth(0) + wide, viewer->Tree->viewport()->width() - 2) << "no blank right of the text";
    viewer->resize(800, 700);
    // Lets the events that follow the resize run, so that the column width read next belongs to
    // the narrower window.
    QApplication::processEvents();
    EXPECT_LT(viewer->Tree->columnWidth(1), wide) << "the text column follows the window";
    EXPECT_EQ(viewer->Tree->header()->sectionResizeMode(0), QHeaderView::Interactive) << "resizable by the header";
    // The list of the browser filter shows its longest entry whole.
    const QFontMetrics listMetrics(viewer->cbFilter->view()->font());
    EXPECT_GE(viewer->cbFilter->view()->minimumWidth(),
              listMetrics.horizontalAdvance(QStringLiteral("Moonchild Productions Pale Moon (0)")) + 16);
}

TEST_F(ViewerUseTest, NarrowAndLowWindowsKeepLabelsApartAndRowsInSight)
{
    Load(ThreeVisits());
    // With a visit selected, the detail lines are filled and the layout is tested with real
    // content.
    Select(Row(1, 0));
    viewer->resize(264, 240);
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    QApplication::processEvents();
    // Every label beside its own field, none over another's.
    QList<QRect> cells;
    for (int row = 0; row < viewer->DetailLines->rowCount(); ++row)
        for (auto role : {QFormLayout::LabelRole, QFormLayout::FieldRole})
            if (QLayoutItem *item = viewer->DetailLines->itemAt(row, role); item && item->widget())
                cells << item->widget()->geometry();
    // Guards the pairwise check below, which would pass without comparing anything if no widgets
    // had been collected.
    ASSERT_EQ(cells.size(), 8);
    // Starting j at i + 1 compares each pair once and no cell with itself, 28 pairs for eight
    // cells. The rectangles are comparable because the widgets of one layout share a parent.
    for (int i = 0; i < cells.size(); ++i)
        for (int j = i + 1; j < cells.size(); ++j)
            EXPECT_FALSE(cells[i].intersects(cells[j])) << i << " overlaps " << j;
    EXPECT_GE(viewer->Tree->height(), 4 * 20) << "four rows of tree stay";
}

// A message box closed by Enter goes away on the press, and the release then lands in the search
// box. This test sends that lone release first and a full key stroke afterwards.
TEST_F(ViewerUseTest, KeyReleaseLeftByAClosedBoxDoesNotSearch)
{
    Load(ThreeVisits());
    viewer->eSearch->setEditText(QStringLiteral("beta"));
    SwallowStrayKeyRelease();  // as a message box does when it closes
    // sendEvent delivers at once and does not take ownership, so the events can live on the stack
    // and this one can be sent twice.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(viewer->eSearch, &release);
    EXPECT_EQ(Model()->RowCount(), 3) << "the Enter that closed the box does not search";
    // A fresh press ends the swallowing, so the release that follows counts again and "beta"
    // leaves one row.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(viewer->eSearch, &press);
    QApplication::processEvents();
    QApplication::sendEvent(viewer->eSearch, &release);
    EXPECT_EQ(Model()->RowCount(), 1) << "a key pressed afterwards works as ever";
}

namespace {
// Pages whose titles begin alike: "Seite 2" and "Seite 23" hold "seite 2", all three "seite".
THistory Seiten()
{
    // The addresses nest like the titles: "id=12345" is also found within "id=123456". A search
    // text that was silently completed to the longer one would therefore show in the row count.
    return {
        R::Rec(bidChrome, QStringLiteral("https://example.org/?id=12345"), QStringLiteral("Seite 2"), 2024, 3, 5, 10, 0),
        R::Rec(bidFirefox, QStringLiteral("https://example.org/?id=123456"), QStringLiteral("Seite 23"), 2024, 3, 5, 11, 0),
        R::Rec(bidChrome, QStringLiteral("https://example.org/other"), QStringLiteral("Seite"), 2024, 3, 6, 9, 0),
    };
}

// Types key by key, unlike setEditText, so that completion gets its chance to interfere. The
// events are run at the end so that the search and a closing completer list are done before the
// caller checks.
void TypeAndEnter(QComboBox *ABox, const QString &AText)
{
    // Keys reach the box, which holds the focus and hands them to its line edit.
    ABox->lineEdit()->clear();
    QTest::keyClicks(ABox, AText);
    QTest::keyClick(ABox, Qt::Key_Return);
    QApplication::processEvents();
}
} // namespace

TEST_F(ViewerUseTest, TypedTextIsSearchedAsTyped)
{
    Load(Seiten());
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    viewer->eSearch->setFocus();
    // After earlier searches, a text that begins one of them is still searched as typed.
    struct Case { const char *typed; int rows; };
    // "seite" after "seite 2" must give 3 rows; completed from the history it would give 2.
    // Likewise "id=12345" after "id=123456" must give 2 and not 1.
    const Case cases[] = {{"seite 2", 2}, {"id=123456", 1}, {"seite", 3}, {"id=12345", 2}, {"Seite 2", 2}};
    for (const Case &c : cases) {
        TypeAndEnter(viewer->eSearch, QString::fromLatin1(c.typed));
        EXPECT_EQ(viewer->eSearch->currentText(), QString::fromLatin1(c.typed)) << c.typed;
        EXPECT_EQ(Model()->RowCount(), c.rows) << c.typed;
        // The window's focus child: a completer list that closes may leave the window inactive.
        const QWidget *focus = viewer->focusWidget();
        EXPECT_TRUE(focus == viewer->eSearch || focus == viewer->eSearch->lineEdit()) << "focus stays in the box: " << c.typed;
    }
    // Five searches leave four entries, because the history compares without regard to case.
    EXPECT_EQ(viewer->eSearch->count(), 4) << "\"Seite 2\" is \"seite 2\" again";
}

// Checks caption, browser counts and the notice for an empty result against one another as search
// and browser filter change.
TEST_F(ViewerUseTest, CountsFollowTheSearchAndTheDates)
{
    Load(Seiten());
    viewer->eSearch->setEditText(QStringLiteral("seite 2"));
    viewer->cmSearch();
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("MACHINE_USER - 2 of 3 records"));
    EXPECT_EQ(viewer->ShownCount(), 2);
    EXPECT_EQ(viewer->TotalCount(), 3);
    QStringList items = FilterItems();
    EXPECT_EQ(items[0], QStringLiteral("<All Browsers> (2)"));
    EXPECT_EQ(items[1 + bidChrome], QStringLiteral("Google Chrome (1)"));
    EXPECT_EQ(items[1 + bidFirefox], QStringLiteral("Mozilla Firefox (1)"));
    // The browser chosen narrows the tree, not the counts beside the browsers.
    viewer->cbFilter->setCurrentIndex(1 + bidFirefox);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("MACHINE_USER - 1 of 3 records"));
    EXPECT_EQ(FilterItems()[1 + bidChrome], QStringLiteral("Google Chrome (1)"));
    // The window is never shown in this test, so isVisible would be false in any case; isVisibleTo
    // tells whether the label would appear with its window.
    EXPECT_FALSE(viewer->lEmpty->isVisibleTo(viewer.get()));
    // Back to all browsers, so that the search alone narrows the tree and is the one condition the
    // notice has to name.
    viewer->cbFilter->setCurrentIndex(0);
    viewer->eSearch->setEditText(QStringLiteral("nowhere"));
    viewer->cmSearch();
    EXPECT_EQ(Model()->RowCount(), 0);
    EXPECT_TRUE(viewer->lEmpty->isVisibleTo(viewer.get())) << "an empty result says so";
    EXPECT_EQ(viewer->lEmpty->text(), QStringLiteral("No records match: search \"nowhere\"."));
    EXPECT_EQ(FilterItems()[0], QStringLiteral("<All Browsers> (0)"));
    viewer->eSearch->setEditText(QString());
    viewer->cmSearch();
    // With nothing left out, the caption drops the "of" form and gives the plain total.
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("MACHINE_USER - 3 records"));
    EXPECT_EQ(FilterItems()[1 + bidChrome], QStringLiteral("Google Chrome (2)"));
    EXPECT_FALSE(viewer->lEmpty->isVisibleTo(viewer.get()));
}

TEST_F(ViewerUseTest, ExportIsHeadedWithWhatItHoldsAndThePageRunsNewestFirst)
{
    Load(Seiten());
    viewer->eSearch->setEditText(QStringLiteral("seite 2"));
    viewer->cmSearch();
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("x.html"));
    ASSERT_EQ(viewer->ExportShown(page, TExportFormat::Html), QString());
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    // Quotation marks in HTML text may be written escaped or plain, so both forms are accepted.
    EXPECT_TRUE(html.contains(QStringLiteral("<h1>MACHINE_USER - 2 of 3 records (search &quot;seite 2&quot;)</h1>")) ||
                html.contains(QStringLiteral("<h1>MACHINE_USER - 2 of 3 records (search \"seite 2\")</h1>")))
        << html.left(2000).toStdString();
    // The angle brackets keep the second search from matching "Seite 23" or the heading. Seite 23
    // was visited at 11:00 and Seite 2 at 10:00, so the former comes first, the reverse of the CSV
    // export.
    EXPECT_LT(html.indexOf(QStringLiteral("Seite 23")), html.indexOf(QStringLiteral(">Seite 2<"))) << "newest first, as the tree";
}

TEST_F(ViewerUseTest, ADragAcrossTheTimelineSetsTheDatesAndEscapeOrADoubleClickDropsThem)
{
    // Ten days, one visit each, 2024-03-01 to 2024-03-10.
    THistory days;
    for (int d = 1; d <= 10; ++d)
        days.push_back(R::Rec(bidChrome, QStringLiteral("https://example.org/%1").arg(d), QStringLiteral("d%1").arg(d), 2024, 3, d, 12, 0));
    Load(days);
    viewer->resize(1000, 600);
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    TTimelineStrip *strip = viewer->Timeline;
    // The pixel positions below are meant as days, which holds only while one bin is one day.
    ASSERT_EQ(strip->Unit(), TBinUnit::Day);
    // From the middle of the third day to the middle of the fifth.
    const int y = strip->height() / 2;
    // Gives the pixel of a day's noon, well away from the borders to its neighbours, so that
    // cutting off the fraction cannot land on another day.
    auto xOfDay = [strip](int ADay) {
        TDateTime t = 0;
        TryEncodeDateTime(2024, 3, ADay, 12, 0, 0, 0, t);
        return int(strip->XOf(t));
    };
    QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, QPoint(xOfDay(3), y));
    QTest::mouseMove(strip, QPoint(xOfDay(4), y));
    QTest::mouseMove(strip, QPoint(xOfDay(5), y));
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, QPoint(xOfDay(5), y));
    EXPECT_EQ(viewer->cbDates->currentIndex(), 3) << "a custom range";
    EXPECT_EQ(viewer->eFrom->date(), QDate(2024, 3, 3));
    EXPECT_EQ(viewer->eTo->date(), QDate(2024, 3, 5));
    EXPECT_EQ(Model()->RowCount(), 3);
    // A search removes bins, but a date range does not, so a new range can still be dragged
    // anywhere on the strip.
    EXPECT_EQ(strip->Bins().size(), 10u) << "the strip keeps every day, the range drawn over it";
    strip->setFocus();
    QTest::keyClick(strip, Qt::Key_Escape);
    EXPECT_EQ(viewer->cbDates->currentIndex(), 0) << "Escape drops the range";
    EXPECT_EQ(Model()->RowCount(), 10);
    // The 2nd to the 8th, both included, makes seven days. This sets up a range for the
    // double-click to drop.
    QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, QPoint(xOfDay(2), y));
    QTest::mouseMove(strip, QPoint(xOfDay(8), y));
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, QPoint(xOfDay(8), y));
    EXPECT_EQ(Model()->RowCount(), 7);
    QTest::mouseDClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(xOfDay(5), y));
    EXPECT_EQ(viewer->cbDates->currentIndex(), 0) << "a double-click drops it too";
    // A click without a drag still selects that day, and the strip marks it.
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(xOfDay(6), y));
    EXPECT_EQ(viewer->eTitle->text(), QStringLiteral("d6"));
    // Records count from 0 and were added in day order, so the 6th is record 5.
    EXPECT_EQ(strip->SelectedDay(), TTimelineBins::DayOf(viewer->Data()->RecordAt(5).LastVisited));
    EXPECT_EQ(strip->LegendNames(), QStringList({QStringLiteral("Google Chrome")}));
}

TEST_F(ViewerUseTest, DayRowMenuCopiesTheDayAndOpensNothing)
{
    QStringList opened;
    SetShellOpenHook([&opened](const QString &AURL) { opened << AURL; });
    Load(ThreeVisits());
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    // Sends the request the tree would make on a right click at the row for 2024-03-05. The test
    // goes on while the menu is up, checks which actions are enabled and then hides it.
    Q_EMIT viewer->Tree->customContextMenuRequested(viewer->Tree->visualRect(Day(1)).center());
    EXPECT_FALSE(viewer->acTreeOpen->isEnabled());
    EXPECT_FALSE(viewer->acTreeCopyAddress->isEnabled());
    viewer->TreeMenu->hide();
    viewer->acTreeCopyTitle->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), FormatDayText(viewer->Data()->RecordAt(1).LastVisited));
    // A known text is put on the clipboard first, so that a command which copies nothing can be
    // told from one that copies an empty text.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    viewer->cmCopyAddress();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << "a day has no address";
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ViewerUseTest, ASearchThatClearsTheSelectionBlanksEveryDetail)
{
    THistory records = ThreeVisits();
    // Record 1 is Beta, the visit in Row(1, 0). The profile is set before loading, so that the
    // viewer sees it.
    records[1].Profile = QStringLiteral("Work");
    Load(records);
    Select(Row(1, 0));
    // Makes sure the details were filled, without which finding them blank afterwards would prove
    // nothing.
    ASSERT_EQ(viewer->lProfile->text(), QStringLiteral("Profile: Work"));
    viewer->eSearch->setEditText(QStringLiteral("nowhere"));
    viewer->cmSearch();
    for (QLineEdit *edit : {viewer->eBrowser, viewer->eTitle, viewer->eURL, viewer->eTS, viewer->eVC})
        EXPECT_EQ(edit->text(), QString());
    // The whole label goes blank, its "Profile: " prefix included.
    EXPECT_EQ(viewer->lProfile->text(), QString());
}

TEST_F(ViewerUseTest, TabStopsAtVisibleControlsOnlyAndCtrlFFindsTheSearch)
{
    Load(ThreeVisits());
    Select(Row(0, 0));
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    viewer->Tree->setFocus();
    QTest::keyClick(viewer->Tree, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(viewer->eSearch->lineEdit()->hasFocus() || viewer->eSearch->hasFocus()) << "Ctrl+F";
    // The frameless detail lines show no focus: Tab passes them by.
    for (QWidget *w = viewer->nextInFocusChain(); w != viewer.get(); w = w->nextInFocusChain()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(viewer.get()) || !w->isEnabled())
            continue;
        // The detail lines are recognised as read-only line edits; the search box's edit can be
        // typed in and so passes.
        const bool detailLine = qobject_cast<QLineEdit *>(w) && static_cast<QLineEdit *>(w)->isReadOnly();
        EXPECT_FALSE(detailLine) << w->metaObject()->className() << " " << w->objectName().toStdString();
        EXPECT_NE(w, viewer->DetailsScroll);
    }
}

TEST(TimelineStrip, TooltipsCountInTheWordOfTheMode)
{
    TTimelineStrip strip;
    strip.resize(600, strip.height());
    TTimelineBins bins;
    // 45000 is 2023-03-15: three records that day, one the next.
    for (double t : {45000.25, 45000.5, 45000.75, 45001.5})
        bins.Add(t, bidChrome);
    // The strip is used here without a viewer: the bins are filled by hand and passed in.
    strip.SetBins(bins);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    ASSERT_EQ(strip.Unit(), TBinUnit::Hour) << "two days have room for hours";
    // The fraction is the part of the day: 0.25 is 06:00 and 0.27 about 06:29, so the point lies
    // in the hour that holds just the first visit.
    const QPoint at(int(strip.XOf(45000.27)), strip.height() / 2);
    for (const char *word : {"records", "visits"}) {
        strip.SetCountWord(QString::fromLatin1(word));
        QHelpEvent help(QEvent::ToolTip, at, strip.mapToGlobal(at));
        QApplication::sendEvent(&strip, &help);
        // The tooltip joins number and word as given, so a single visit reads ": 1 records".
        EXPECT_TRUE(QToolTip::text().contains(QStringLiteral(": 1 %1").arg(QString::fromLatin1(word)))) << QToolTip::text().toStdString();
        QToolTip::hideText();
    }
}

TEST_F(ViewerUseTest, TheDayStaysInSightWhileItsVisitsScroll)
{
    // Sixty visits on 2024-03-05, one on the 4th.
    THistory records;
    records.push_back(R::Rec(bidChrome, QStringLiteral("https://example.org/old"), QStringLiteral("old"), 2024, 3, 4, 9, 0));
    for (int i = 0; i < 60; ++i)
        records.push_back(R::Rec(bidChrome, QStringLiteral("https://example.org/%1").arg(i), QStringLiteral("v%1").arg(i), 2024, 3, 5, 10, i));
    Load(records);
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    EXPECT_FALSE(viewer->lDayHeader->isVisible()) << "the day's own row is in sight";
    // Row 40 of the day is v19. With it at the top, the day's own row is scrolled out above and
    // the separate header has to stand in for it.
    viewer->Tree->scrollTo(Row(0, 40), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    ASSERT_TRUE(viewer->lDayHeader->isVisible());
    EXPECT_EQ(viewer->lDayHeader->text(), Model()->CellText(Day(0)));
    viewer->Tree->scrollToTop();
    QApplication::processEvents();
    EXPECT_FALSE(viewer->lDayHeader->isVisible());
}

TEST_F(ViewerUseTest, TheLastDaysEndNow)
{
    // A visit dated three days ahead (a wrong clock, a crafted file) is none of the last days.
    const QDate ahead = QDate::currentDate().addDays(3);
    Load({DaysAgo(2, bidChrome),
          R::Rec(bidChrome, QStringLiteral("https://example.org/later"), QStringLiteral("later"), ahead.year(), ahead.month(), ahead.day(), 12, 0)});
    // Both choices reach back past the visit of two days ago, so a count of 2 would mean that the
    // one dated ahead had slipped in.
    for (int choice : {1, 2}) {
        viewer->cbDates->setCurrentIndex(choice);
        EXPECT_EQ(Model()->RowCount(), 1) << viewer->cbDates->currentText().toStdString();
    }
    // Without a date limit, the visit dated ahead is shown like the other.
    viewer->cbDates->setCurrentIndex(0);
    EXPECT_EQ(Model()->RowCount(), 2);
}
