// The main window as a person uses it: the keyboard, where history is kept, failures named.
#include "app/ErrorDialogs.h"
#include "app/LocaleFormats.h"
#include "app/ElidedLabel.h"
#include "app/Main.h"
#include "app/ShellOpen.h"
#include "app/Viewer.h"
#include "readers/Zentu.QVT.Component.Browsers.h"
#include "support/HistoryLocation.h"
#include "tests/GuiTestSupport.h"
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {
using R = TTestHistory;

// The aggregate as a scan leaves it: a source it could not read, a history file it could not write.
class TReportingScan : public TQVT_Browsers {
public:
    TReportingScan() : TQVT_Browsers(nullptr) {}
    bool FailRead = false;
    bool FailSave = false;
    // Called at the end of RefreshData, after any failure has been recorded. Left unset it is
    // skipped.
    std::function<void()> OnRefresh;

    // Stands in for reading the browsers and adds no records, so the failure entry is all that a
    // scan can bring back. The failure goes in before OnRefresh runs, so a close asked for from
    // that hook comes when there is already something to report.
    void RefreshData() override
    {
        if (FailRead)
            AddFailure({bidOpera, QStringLiteral("/home/u/.config/opera/global_history.dat"), QStringLiteral("not a text history")});
        if (OnRefresh)
            OnRefresh();
    }
    // Writes nothing and leaves the bool it is given as it was. The exception text ends up inside
    // the "Cannot write file" box that the close test looks for.
    void AppendToStorage(const QString &, bool &, int, const QString &, TCodeStreamProcedure, TCodeStreamProcedure) override
    {
        if (FailSave)
            throw std::runtime_error("Access denied.");
    }
};

// A viewer whose export the test decides.
class TExportingViewer : public Tmdi_qv_Viewer {
public:
    explicit TExportingViewer(TQVT_Browser *AData) : Tmdi_qv_Viewer(nullptr, AData) {}
    std::function<QString()> OnExport;
    // Path and format are ignored and no file is written. An empty result means success, other
    // text is the reason for a refusal. OnExport must be set before an export starts, since
    // calling an empty std::function throws.
    QString ExportShown(const QString &, TExportFormat) const override { return OnExport(); }
};

// Keeps each test away from the user's own history by pointing NEVARO_HISTORY_DIR into a temporary
// folder, and answers message boxes without showing them. A test calls Create itself, once the
// files and hooks it needs are in place.
class MainUseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetFormatSettings(FormatSettingsOf(QLocale::c()));
        // Answering Ok at once keeps a modal box from stopping the run. The request is kept so
        // that a test can count the boxes and read their text.
        SetMessageDialogHook([this](const TMessageDialogRequest &ARequest) {
            boxes << ARequest;
            return QMessageBox::Ok;
        });
        ASSERT_TRUE(dir.isValid());
        // Read before the next line overwrites it. A null value records that the variable was not
        // set, which TearDown needs to choose between removing it and putting a value back.
        saved = qgetenv("NEVARO_HISTORY_DIR");
        qputenv("NEVARO_HISTORY_DIR", dir.filePath(QStringLiteral("history")).toLocal8Bit());
        QDir().mkpath(dir.filePath(QStringLiteral("history")));
    }
    void TearDown() override
    {
        // The window goes first, while the box hook and the temporary history folder still stand,
        // so that nothing it does on its way out reaches a real box or the user's folder.
        main.reset();
        SetMessageDialogHook(nullptr);
        if (saved.isNull())
            qunsetenv("NEVARO_HISTORY_DIR");
        else
            qputenv("NEVARO_HISTORY_DIR", saved);
    }
    // Builds the window, gives it a source of viewers with one made-up Chrome record, and only
    // then shows it. Files named in AArguments must exist beforehand if they are to open.
    void Create(const QStringList &AArguments = QStringList())
    {
        main = std::make_unique<Twnd_qv_Main>(AArguments);
        main->SetViewerClass([this] {
            auto *data = new TTestHistory;
            data->Records = {R::Rec(bidChrome, QStringLiteral("https://example.org/"), QStringLiteral("x"), 2024, 3, 5, 10, 0)};
            // Copied when a viewer is made, not when the window is. A test must therefore set the
            // fixture's OnRefresh before the action that opens the viewer.
            data->OnRefresh = OnRefresh;
            return new Tmdi_qv_Viewer(nullptr, data);
        });
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        Settle();
    }
    // Several passes, because handling one event can post another, such as a queued open or close.
    // It handles what is already due and does not wait for time to pass.
    void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    QString File(const QString &AName) const { return dir.filePath(AName); }
    // One byte is enough: the file has to exist for the window to open it, while the records shown
    // come from the test history.
    void Touch(const QString &APath)
    {
        QFile f(APath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    QTemporaryDir dir;
    QByteArray saved;
    std::unique_ptr<Twnd_qv_Main> main;
    // Filled by the hook from SetUp and not emptied between steps; a test that counts boxes for
    // one step clears it first.
    QList<TMessageDialogRequest> boxes;
    std::function<void()> OnRefresh;
};
} // namespace

TEST_F(MainUseTest, F10AndAltLettersReachTheMenus)
{
    Create();
    Touch(File("kept.qvd"));
    main->OpenFile({File("kept.qvd")});
    Settle();
    main->activateWindow();
    // Qt matches menu mnemonics against the active window, so without this wait Alt+F could go
    // unanswered.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    auto *viewer = qobject_cast<Tmdi_qv_Viewer *>(main->ActiveChild());
    ASSERT_NE(viewer, nullptr);
    viewer->eSearch->setFocus();
    Settle();
    // The key is sent to whichever widget really has the focus, as a keyboard would do, so the
    // search box gets its chance to swallow the letter.
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_F, Qt::AltModifier);
    Settle();
    EXPECT_TRUE(main->File1->isVisible()) << "Alt+F opens File";
    EXPECT_TRUE(viewer->eSearch->currentText().isEmpty()) << "and types nothing into the search box";
    // An open popup takes the keyboard, so the menu has to be gone before F10 is tried on the
    // window.
    main->File1->close();
    Settle();
    QTest::keyClick(main.get(), Qt::Key_F10);
    EXPECT_EQ(main->menuBar()->activeAction(), main->File1->menuAction()) << "F10 goes to the menu bar";
    main->File1->close();
    // Every File command has a mnemonic.
    for (QAction *a : main->File1->actions()) {
        // Separators carry no text and so can have no mnemonic.
        if (!a->isSeparator()) {
            EXPECT_TRUE(a->text().contains(QLatin1Char('&'))) << a->text().toStdString();
        }
    }
}

TEST_F(MainUseTest, WhereTheHistoryIsKeptIsShown)
{
    Create();
    EXPECT_EQ(main->odInitialDir, HistoryFolder()) << "Browse... opens where scans save";
    EXPECT_TRUE(main->lSaveTo->text().contains(QDir::toNativeSeparators(Tmdi_qv_Viewer::LocalHistoryFileName())))
        << main->lSaveTo->text().toStdString();
    Touch(File("kept.qvd"));
    main->OpenFile({File("kept.qvd")});
    Settle();
    // The full text is compared, not what is painted, because the label may cut a long path to the
    // width it has.
    EXPECT_EQ(main->sbPath->FullText(), QDir::toNativeSeparators(File("kept.qvd"))) << "the status bar names the file";
    EXPECT_EQ(main->sbPath->toolTip(), main->sbPath->FullText()) << "whole in the tip when cut";
    QStringList opened;
    // Collects the address instead of starting a file manager. The hook refers to a local list, so
    // it is taken away again right after the trigger.
    SetShellOpenHook([&opened](const QString &AURL) { opened << AURL; });
    main->acHistoryFolder->trigger();
    SetShellOpenHook(nullptr);
    EXPECT_EQ(opened, QStringList({QUrl::fromLocalFile(HistoryFolder()).toString()})) << "the file manager is shown it";
}

TEST_F(MainUseTest, CommandLineNamesThatNeverOpenAreReportedAfterTheOthers)
{
    // Both files are made before Create, since the window opens the names on its command line
    // while it comes up.
    Touch(File("a.qvd"));
    Touch(File("b.qvd"));
    // The joining rule stays: "missing.qvd" takes "b.qvd" with it, and both are named.
    Create({File("a.qvd"), File("missing.qvd"), File("b.qvd")});
    // One button for a.qvd alone. b.qvd exists too, but is used up as the tail of the joined name,
    // so it gets no window and the single box shows both paths with a space between.
    EXPECT_EQ(main->mdibg->ButtonCount(), 1);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].Text, QStringLiteral("File %1 %2 does not exist.").arg(File("missing.qvd"), File("b.qvd")));
}

TEST_F(MainUseTest, AMissingFileAloneOnTheCommandLineLeavesTheStartPage)
{
    Create({File("missing.qvd")});
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].Text, QStringLiteral("File %1 does not exist.").arg(File("missing.qvd")));
    // isHidden asks about the panel's own state, whatever its parents are doing, so it tells the
    // start page apart from a page that is merely not painted yet.
    EXPECT_FALSE(main->Panel->isHidden()) << "no empty grey window behind the box";
    EXPECT_TRUE(main->sb->isHidden());
}

TEST_F(MainUseTest, CloseDuringAScanClosesWhenItEnds)
{
    // Starts at zero, so the first acquire blocks until the close has released it.
    QSemaphore closed;
    OnRefresh = [this, &closed] {
        // On the worker: the window manager's close arrives while the records are read.
        QMetaObject::invokeMethod(main.get(), [this, &closed] {
            main->close();
            closed.release();
        }, Qt::QueuedConnection);
        // Holds the worker until the close has run on the user interface thread, which proves that
        // it arrived in mid-scan. This relies on that thread handling events while it waits for
        // the scan; if it did not, the test would hang here.
        closed.acquire();
    };
    Create();
    main->acLocal->trigger();
    Settle();
    EXPECT_FALSE(main->isVisible()) << "the close asked for during the scan was carried out";
}

// A close asked for while a scan runs, or while its first box is up, waits for the scan's boxes:
// each is seen once, over the windows it speaks of, and then the window asked for closes.
TEST_F(MainUseTest, CloseDuringAScanComesAfterItsBoxes)
{
    // The expected number of boxes is one for each failure set: an unread source and an unsaved
    // file together give 2, neither gives 0. When and where the close is asked for must not change
    // it.
    struct Case { const char *why; bool closeMain; bool inFirstBox; bool failRead; bool failSave; int boxes; };
    const Case cases[] = {
        {"main window, a source unread", true, false, true, false, 1},
        {"main window, not saved", true, false, false, true, 1},
        {"main window, both", true, false, true, true, 2},
        {"main window, asked in the first box", true, true, true, true, 2},
        {"viewer, both", false, false, true, true, 2},
        {"viewer, asked in the first box", false, true, true, true, 2},
        {"viewer, nothing to report", false, false, false, false, 0},
    };
    for (const Case &c : cases) {
        Create();
        // Closes either the whole window or just the viewer's frame in the MDI area. It touches
        // widgets, so it must run on the user interface thread.
        const auto askClose = [this, &c] {
            if (c.closeMain)
                main->close();
            else
                main->ActiveChild()->SubWindow()->close();
        };
        // Replaces the viewers that Create set up. The lambda holds references to this turn's case
        // and askClose, so the window is destroyed before the turn ends.
        main->SetViewerClass([this, &c, &askClose] {
            auto *scan = new TReportingScan;
            scan->FailRead = c.failRead;
            scan->FailSave = c.failSave;
            scan->OnRefresh = [this, &c, &askClose] {
                // In these cases the message box hook asks for the close, and the scan itself runs
                // undisturbed.
                if (c.inFirstBox)
                    return;
                // On the worker: the close arrives while the records are read.
                QSemaphore asked;
                QMetaObject::invokeMethod(main.get(), [&askClose, &asked] {
                    askClose();
                    asked.release();
                }, Qt::QueuedConnection);
                asked.acquire();
            };
            return new Tmdi_qv_Viewer(nullptr, scan);
        });
        // What the user would have in front of them when a box is up: its text, whether the main
        // window still shows, and how many viewers are open.
        struct Seen { QString text; bool mainShown; int viewers; };
        QList<Seen> seen;
        SetMessageDialogHook([this, &c, &seen, &askClose](const TMessageDialogRequest &ARequest) {
            // The list is still empty only for the first box, because the entry is added further
            // down. The close is thus asked for once.
            if (c.inFirstBox && seen.isEmpty())
                askClose();
            // A box runs the event loop while it is up.
            Settle();
            // Noted after the events have run, so a window that closed too early would already be
            // missing: mainShown would be false or viewers 0 instead of 1.
            seen << Seen{ARequest.Text, main->isVisible(), main->mdibg->ButtonCount()};
            return QMessageBox::Ok;
        });
        main->acLocal->trigger();
        Settle();
        // Stops here on a wrong count, since the checks below take the first and last entries of
        // the list.
        ASSERT_EQ(seen.size(), c.boxes) << c.why;
        for (const Seen &box : seen) {
            EXPECT_TRUE(box.mainShown) << c.why << ": " << box.text.toStdString();
            EXPECT_EQ(box.viewers, 1) << c.why << ": " << box.text.toStdString();
        }
        if (c.failRead) {
            EXPECT_TRUE(seen[0].text.startsWith(QStringLiteral("Some sources could not be read"))) << c.why;
        }
        // The read failure is told before the write failure. With both, they are entries 0 and 1;
        // with one alone, first and last are the same box.
        if (c.failSave) {
            EXPECT_TRUE(seen.last().text.startsWith(QStringLiteral("Cannot write file"))) << c.why;
        }
        // Closing only the viewer must leave the main window open, while the viewer is gone in
        // both kinds of case.
        EXPECT_EQ(main->isVisible(), !c.closeMain) << c.why;
        EXPECT_EQ(main->mdibg->ButtonCount(), 0) << c.why << ": the viewer is closed";
        main.reset();
    }
}

// The wait cursor of an export is given back however the export ends.
TEST_F(MainUseTest, ExportGivesTheCursorBackWhicheverWayItEnds)
{
    struct Case { const char *why; std::function<QString()> exportShown; int boxes; };
    const Case cases[] = {
        {"written", [] { return QString(); }, 0},
        {"refused", [] { return QStringLiteral("Permission denied"); }, 1},
        {"thrown", []() -> QString { throw std::runtime_error("out of memory"); }, 1},
    };
    Create();
    int made = 0;
    for (const Case &c : cases) {
        bool waited = false;
        main->SetViewerClass([&c, &waited] {
            auto *viewer = new TExportingViewer(new TTestHistory);
            viewer->OnExport = [&c, &waited] {
                // overrideCursor gives null when no override is set, so that is tested before the
                // shape. The value is taken inside the export, the one moment at which the wait
                // cursor should be up.
                waited = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                return c.exportShown();
            };
            return viewer;
        });
        // The counter moves on here, so the first turn uses view0.qvd and export1.csv. No turn
        // meets a file left by another, and no question about overwriting can come up.
        const QString file = File(QStringLiteral("view%1.qvd").arg(made++));
        Touch(file);
        main->OpenFile({file});
        Settle();
        // Drops whatever opening the file may have reported, so the count below belongs to the
        // export alone.
        boxes.clear();
        // The save dialog is answered from the event loop it runs.
        const QString target = File(QStringLiteral("export%1.csv").arg(made));
        // Queued before the trigger, because the trigger does not return until the dialog is
        // answered. The timer fires once the dialog runs its own event loop.
        QTimer::singleShot(0, main.get(), [&target] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(target);
            // accept is protected in QFileDialog, so it is called by name through the meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        main->acExport->trigger();
        EXPECT_TRUE(waited) << c.why << ": the export runs under the wait cursor";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.why;
        EXPECT_EQ(boxes.size(), c.boxes) << c.why;
        // If the check above fails, the leftover cursors are taken off here so that the next case
        // starts from none.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
}

TEST_F(MainUseTest, ExportSaysWhenItIsDoneAndTheNextStartsInItsFolder)
{
    // A folder remembered from an earlier run would decide where the dialog starts, so the entry
    // is removed before the test and again after it.
    QSettings(QStringLiteral("Nevaro"), QStringLiteral("Nevaro")).remove(QStringLiteral("Export"));
    Create();
    main->SetViewerClass([] {
        auto *viewer = new TExportingViewer(new TTestHistory);
        viewer->OnExport = [] { return QString(); };
        return viewer;
    });
    Touch(File("view.qvd"));
    main->OpenFile({File("view.qvd")});
    Settle();
    // The folder has to be made by hand, since the stubbed export writes nothing and a dialog can
    // only start in a folder that exists.
    QDir().mkpath(File("out"));
    const QString target = File("out/first.csv");
    QString startedIn;
    auto answer = [&startedIn](const QString &ATarget) {
        // The target is captured by value: the timer fires after answer has returned, when a
        // temporary passed to it may be gone.
        QTimer::singleShot(0, [&startedIn, ATarget] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Read before selectFile, which can itself move the dialog to the folder of the file
            // it is given.
            startedIn = dialog->directory().absolutePath();
            dialog->selectFile(ATarget);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    };
    answer(target);
    main->acExport->trigger();
    EXPECT_TRUE(main->sb->currentMessage().startsWith(QStringLiteral("Exported "))) << main->sb->currentMessage().toStdString();
    EXPECT_TRUE(main->sb->currentMessage().endsWith(QDir::toNativeSeparators(target)));
    answer(File("out/second.csv"));
    main->acExport->trigger();
    // The second dialog has overwritten the value noted by the first, so this is the folder the
    // second one opened in, .../out for .../out/first.csv.
    EXPECT_EQ(startedIn, QFileInfo(target).absolutePath()) << "where the last export went";
    QSettings(QStringLiteral("Nevaro"), QStringLiteral("Nevaro")).remove(QStringLiteral("Export"));
}
