#include "app/Main.h"
#include "app/ErrorDialogs.h"
#include <QTreeView>
#include "app/ClickLabel.h"
#include "app/HistoryTreeModel.h"
#include "app/LocaleFormats.h"
#include "app/ProgSplash.h"
#include "app/Viewer.h"
#include "platform/Errors.h"
#include "readers/Zentu.QVT.Component.Browsers.h"
#include "support/SystemInfo.h"
#include "tests/GuiTestSupport.h"
#include "tests/TestSupport.h"
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {
using R = TTestHistory;

void Touch(const QString &APath)
{
    QFile file(APath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << APath.toStdString();
    file.write("x");
}

// The main window with viewers over test records, and every message box answered and kept.
class MainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetFormatSettings(FormatSettingsOf(QLocale::c()));
        SetMessageDialogHook([this](const TMessageDialogRequest &ARequest) {
            boxes << ARequest;
            return QMessageBox::Ok;
        });
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        main.reset();
        SetMessageDialogHook(nullptr);
    }
    // Viewers whose files hold one record named after the file.
    void Create(const QStringList &AArguments = QStringList())
    {
        main = std::make_unique<Twnd_qv_Main>(AArguments);
        main->SetViewerClass([this] {
            auto *data = new TTestHistory;
            data->OnLoad = [data, this](const QString &AFile) {
                if (AFile.contains(QStringLiteral("broken")))
                    throw std::runtime_error("damaged");
                data->Records = {R::Rec(bidChrome, QStringLiteral("https://example.org/"), AFile, 2024, 3, 5, 10, 0)};
            };
            data->OnAppend = [this](const QString &) {
                if (failAppend)
                    throw std::runtime_error("Cannot write the history file.");
            };
            data->Records = {R::Rec(bidFirefox, QStringLiteral("https://scan.example/"), QStringLiteral("scan"), 2024, 3, 5, 10, 0)};
            histories << data;
            return new Tmdi_qv_Viewer(nullptr, data);
        });
    }
    void ShowAndSettle()
    {
        main->show();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    QStringList Captions() const
    {
        QStringList captions;
        for (int i = 0; i < main->mdibg->ButtonCount(); ++i)
            captions << main->mdibg->GetCaption(i);
        return captions;
    }
    int ChildCount() const { return int(main->MdiArea->subWindowList().size()); }
    bool StartPage() const { return !main->Panel->isHidden(); }
    bool StatusBar() const { return !main->sb->isHidden(); }
    void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    void RightPress(QPoint APos)
    {
        QMouseEvent press(QEvent::MouseButtonPress, APos, main->mdibg->viewport()->mapToGlobal(APos), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(main->mdibg->viewport(), &press);
    }
    QString File(const QString &AName) const { return dir.filePath(AName); }

    QTemporaryDir dir;
    std::unique_ptr<Twnd_qv_Main> main;
    QList<TMessageDialogRequest> boxes;
    QList<TTestHistory *> histories;
    bool failAppend = false;
};
} // namespace

TEST(MainCommandLine, JoiningSplitNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    Touch(base + QStringLiteral("/my history.qvd"));
    Touch(base + QStringLiteral("/plain.qvd"));
    ASSERT_TRUE(QDir(base).mkdir(QStringLiteral("a folder")));
    Touch(base + QStringLiteral("/a folder x"));
    struct JoinCase { QStringList args; QStringList files; const char *why; };
    const JoinCase cases[] = {
        {{}, {}, "no arguments"},
        {{base + "/plain.qvd"}, {base + "/plain.qvd"}, "one file"},
        {{base + "/my", "history.qvd"}, {base + "/my history.qvd"}, "a name split at its blank"},
        {{base + "/plain.qvd", base + "/my", "history.qvd"}, {base + "/plain.qvd", base + "/my history.qvd"}, "two files"},
        {{base + "/missing.qvd", base + "/plain.qvd"}, {}, "an incomplete name swallows what follows"},
        {{base + "/a folder"}, {}, "a folder is not a file"},
        {{base + "/a", "folder", "x"}, {base + "/a folder x"}, "a folder name joined to the next argument"},
    };
    for (const JoinCase &c : cases)
        EXPECT_EQ(Twnd_qv_Main::JoinCommandLine(c.args), c.files) << c.why;
}

// A box shows its texts as plain text, never as markup, with control characters escaped and its
// own line breaks kept; the hook sees them as the box would.
TEST(MainErrorBoxes, TextsArePlainAndEscaped)
{
    const QString caption = QStringLiteral("Nevaro \x1b[2J");
    const QString text = QStringLiteral("<b>/tmp/\x1b]0;owned\x07</b>: cannot be read\nline two\r");
    const QString shownCaption = QStringLiteral("Nevaro \\x1b[2J");
    const QString shownText = QStringLiteral("<b>/tmp/\\x1b]0;owned\\x07</b>: cannot be read\nline two\\r");
    TMessageDialogRequest seen;
    SetMessageDialogHook([&](const TMessageDialogRequest &ARequest) {
        seen = ARequest;
        return QMessageBox::Ok;
    });
    ShowMessageDialog(caption, text, mtError, QMessageBox::Ok, QMessageBox::Ok, {});
    SetMessageDialogHook(nullptr);
    EXPECT_EQ(seen.Caption, shownCaption);
    EXPECT_EQ(seen.Text, shownText);

    Qt::TextFormat format = Qt::AutoText;
    QString boxText, boxTitle;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            format = box->textFormat();
            boxText = box->text();
            boxTitle = box->windowTitle();
            box->accept();
        }
    });
    poll.start(10);
    ShowMessageDialog(caption, text, mtError, QMessageBox::Ok, QMessageBox::Ok, {});
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(boxText, shownText);
    EXPECT_EQ(boxTitle, shownCaption);
}

TEST(MainLocale, DateSeparatorRules)
{
    struct RuleCase { const char *format; const char *separator; bool slovak; const char *format2; const char *separator2; };
    const RuleCase cases[] = {
        {"M/d/yy", "/", false, "M/d/yy", "/"},
        {"dd.MM.yy", "-", false, "dd.MM.yy", "."},     // a "." in the format wins
        {"d. M. yyyy", "", true, "d.M.yyyy", "."},     // Slovak without a separator
        {"yyyy-MM-dd", "", true, "d.M.yyyy", "."},
        {"yyyy-MM-dd", "-", true, "yyyy-MM-dd", "-"},   // Slovak with a separator keeps it
    };
    for (const RuleCase &c : cases) {
        TFormatSettings settings;
        settings.ShortDateFormat = QString::fromLatin1(c.format);
        settings.DateSeparator = QString::fromLatin1(c.separator);
        ApplyDateSeparatorRules(settings, c.slovak);
        EXPECT_EQ(settings.ShortDateFormat, QString::fromLatin1(c.format2)) << c.format;
        EXPECT_EQ(settings.DateSeparator, QString::fromLatin1(c.separator2)) << c.format;
    }
}

TEST(MainLocale, FormatsOfALocale)
{
    const TFormatSettings german = FormatSettingsOf(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.DateSeparator, QStringLiteral("."));
    EXPECT_FALSE(german.LongTimeFormat.contains(QLatin1Char('t'))) << "no time zone in the tree";
    TDateTime t = 0;
    ASSERT_TRUE(TryEncodeDateTime(2024, 3, 5, 14, 7, 9, 0, t));
    EXPECT_EQ(FormatDayText(t, german), QStringLiteral("Dienstag, 5. März 2024")) << "the locale's long date";
    EXPECT_EQ(FormatLongTime(t, german), QStringLiteral("14:07:09"));
    TFormatSettings custom = german;
    custom.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    EXPECT_EQ(FormatShortDateTime(t, custom), QStringLiteral("05.03.2024 14:07:09")) << "\"/\" stands for the separator";
    ASSERT_TRUE(TryEncodeDateTime(2024, 3, 5, 0, 0, 0, 0, t));
    EXPECT_EQ(FormatShortDateTime(t, custom), QStringLiteral("05.03.2024")) << "midnight: the date alone";
}

TEST_F(MainTest, CaptionMenusAndShortcuts)
{
    Create();
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Zentu Nevaro"));
    const QList<QAction *> top = main->menuBar()->actions();
    ASSERT_EQ(top.size(), 4);
    // Mnemonics: Alt+F, Alt+O, Alt+W and Alt+A reach the menus from the keyboard.
    EXPECT_EQ(top[0]->text(), QStringLiteral("&File"));
    EXPECT_EQ(top[1]->text(), QStringLiteral("&Options"));
    EXPECT_EQ(top[2]->text(), QStringLiteral("&Windows"));
    EXPECT_EQ(top[3]->text(), QStringLiteral("&About..."));
    EXPECT_EQ(main->acOpen->text(), QStringLiteral("&Open..."));
    EXPECT_EQ(main->acOpen->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(main->acOpen->toolTip(), QStringLiteral("Open"));
    EXPECT_EQ(main->acOpen->statusTip(), QStringLiteral("Opens an existing file"));
    EXPECT_EQ(main->acRefresh->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(main->acLocal->text(), QStringLiteral("&Local Machine"));
    EXPECT_EQ(main->acLocal->toolTip(), QStringLiteral("Local machine"));
    EXPECT_EQ(main->acTileHor->text(), QStringLiteral("Tile &Horizontally"));
    EXPECT_EQ(main->acTileVer->text(), QStringLiteral("&Tile Vertically"));
    EXPECT_EQ(main->acCascade->text(), QStringLiteral("&Cascade"));
    EXPECT_FALSE(main->acCascade->isEnabled()) << "disabled at start";
    EXPECT_EQ(main->WinBarMenu->defaultAction(), main->acClose);
    ASSERT_EQ(main->sbPanels.size(), 4);
    EXPECT_EQ(main->sbPanels[2]->width(), 300);
    EXPECT_EQ(main->sbPanels[0]->text(), UserName);
    EXPECT_EQ(main->sbPanels[2]->text(), OSNameText);
    EXPECT_EQ(main->lMachine->text(), MachineName);
    EXPECT_EQ(main->lSes->text(), SessionKindToText(SessionKindFlags));
    EXPECT_EQ(main->lProd->text(), ProgramVersion.ProductName + QLatin1Char(' ') + ProgramVersion.FileVersion);
    EXPECT_EQ(main->bScan->text(), QStringLiteral("Scan"));
    EXPECT_EQ(main->bBrowse->text(), QStringLiteral("Browse..."));
    EXPECT_EQ(main->Label2->text(), QStringLiteral("Review data stored in file"));
}

TEST_F(MainTest, NoArgumentsKeepsTheStartPage)
{
    Create();
    ShowAndSettle();
    EXPECT_TRUE(StartPage());
    EXPECT_FALSE(StatusBar());
    EXPECT_EQ(ChildCount(), 0);
}

TEST_F(MainTest, TwoFilesOnTheCommandLineOpenTwoViewersInOrder)
{
    Touch(File("first.qvd"));
    Touch(File("second day.qvd"));
    Create({File("first.qvd"), File("second"), QStringLiteral("day.qvd")});
    ShowAndSettle();
    EXPECT_EQ(Captions(), QStringList({QStringLiteral("first"), QStringLiteral("second day")}));
    ASSERT_EQ(histories.size(), 2);
    EXPECT_EQ(histories[0]->Loaded, QStringList({File("first.qvd")}));
    EXPECT_EQ(histories[1]->Loaded, QStringList({File("second day.qvd")})) << "a name split at its blank opens";
    EXPECT_EQ(main->mdibg->GetHint(1), File("second day.qvd"));
    EXPECT_EQ(main->mdibg->GetGlyph(0), 5);
    EXPECT_FALSE(StartPage());
    EXPECT_TRUE(StatusBar());
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(main->mdibg->GetChild(0)->windowTitle(), QStringLiteral("first - 1 records"));
}

TEST_F(MainTest, MissingAndBrokenFiles)
{
    Touch(File("broken.qvd"));
    Touch(File("good.qvd"));
    Create();
    ShowAndSettle();
    main->OpenFile({File("missing.qvd"), File("broken.qvd"), File("good.qvd")});
    Settle();
    // One box, after the others have opened, a paragraph per name with its reason.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].Text, QStringLiteral("File %1 does not exist.\n\nCannot open file %2.\ndamaged")
                                 .arg(File("missing.qvd"), File("broken.qvd")));
    EXPECT_EQ(boxes[0].Caption, QStringLiteral("Error"));
    EXPECT_EQ(boxes[0].Kind, mtError);
    EXPECT_EQ(boxes[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(boxes[0].ButtonCaptions, QStringList({QStringLiteral("OK")}));
    EXPECT_EQ(Captions(), QStringList({QStringLiteral("good")})) << "the broken file's viewer is closed";
    EXPECT_EQ(ChildCount(), 1);
}

TEST_F(MainTest, EveryNameMissingKeepsTheStartPage)
{
    Create();
    ShowAndSettle();
    main->OpenFile({File("nothing.qvd")});
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_TRUE(StartPage()) << "no empty grey workspace behind the box";
    EXPECT_FALSE(StatusBar());
    EXPECT_EQ(ChildCount(), 0);
}

TEST_F(MainTest, StartPageComesBackWhenTheLastViewerCloses)
{
    Create();
    ShowAndSettle();
    main->acLocalExecute();
    main->acLocalExecute();
    Settle();
    const QString caption = QStringLiteral("%1_%2").arg(MachineName, UserName).toUpper();
    EXPECT_EQ(Captions(), QStringList({caption, caption})) << "two scans, two viewers";
    EXPECT_EQ(main->mdibg->GetHint(0), QStringLiteral("This machine and logged user"));
    EXPECT_FALSE(StartPage());
    main->acCloseChildExecute();
    Settle();
    EXPECT_EQ(ChildCount(), 1);
    EXPECT_FALSE(StartPage()) << "one of two closed: still working";
    EXPECT_TRUE(StatusBar());
    main->acCloseChildExecute();
    Settle();
    EXPECT_EQ(ChildCount(), 0);
    EXPECT_TRUE(StartPage());
    EXPECT_FALSE(StatusBar());
}

TEST_F(MainTest, RefreshWithoutAViewerScans)
{
    Create();
    ShowAndSettle();
    main->acRefresh->trigger();
    Settle();
    ASSERT_EQ(histories.size(), 1);
    EXPECT_EQ(histories[0]->Refreshes, 1);
    EXPECT_EQ(histories[0]->Appended, QStringList({Tmdi_qv_Viewer::LocalHistoryFileName()}));
    main->acRefresh->trigger();
    Settle();
    EXPECT_EQ(histories.size(), 1) << "with a viewer: that viewer refreshes";
    EXPECT_EQ(histories[0]->Refreshes, 2);
}

TEST_F(MainTest, RefreshOfAFileViewerDoesNothing)
{
    Touch(File("saved.qvd"));
    Create({File("saved.qvd")});
    ShowAndSettle();
    ASSERT_EQ(histories.size(), 1);
    main->acRefresh->trigger();
    Settle();
    EXPECT_EQ(histories.size(), 1);
    EXPECT_EQ(histories[0]->Refreshes, 0);
    EXPECT_TRUE(histories[0]->Appended.isEmpty());
}

TEST_F(MainTest, FailedScanIsShownAndTheViewerStays)
{
    failAppend = true;
    Create();
    ShowAndSettle();
    main->acLocal->trigger();
    Settle();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].Text, QStringLiteral("Cannot write file %1.\nCannot write the history file.")
                                 .arg(QDir::toNativeSeparators(Tmdi_qv_Viewer::LocalHistoryFileName())));
    EXPECT_EQ(boxes[0].Kind, mtError);
    EXPECT_EQ(ChildCount(), 1);
    auto *viewer = static_cast<Tmdi_qv_Viewer *>(main->mdibg->GetChild(0));
    EXPECT_EQ(viewer->Model()->RowCount(), 1) << "what the scan read is shown though it was not saved";
    EXPECT_TRUE(viewer->windowTitle().endsWith(QStringLiteral(" (not saved)"))) << viewer->windowTitle().toStdString();
    EXPECT_EQ(viewer->cbFilter->count(), 13) << "the browser filter is filled and alive";
}

TEST_F(MainTest, SilentAbortIsSwallowed)
{
    Create();
    Guarded([] { throw EAbort(); });
    EXPECT_TRUE(boxes.isEmpty());
    Guarded([] { throw std::runtime_error("shown"); });
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].Text, QStringLiteral("shown"));
}

TEST_F(MainTest, WindowBarMenuWithAndWithoutAHotButton)
{
    Touch(File("one.qvd"));
    Create({File("one.qvd")});
    ShowAndSettle();
    ASSERT_EQ(main->mdibg->ButtonCount(), 1);
    RightPress(QPoint(600, 10));
    main->WinBarMenuPopup();
    EXPECT_EQ(main->acTitle->text(), QStringLiteral("<none>"));
    for (QAction *a : {main->acTitle, main->acRestore, main->acMinimize, main->acMaximize, main->acClose})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(main->acMinAll->isEnabled());
    EXPECT_TRUE(main->acCloseAll->isEnabled());

    RightPress(QPoint(20, 10));
    main->WinBarMenuPopup();
    EXPECT_EQ(main->acTitle->text(), QStringLiteral("one - 1 records")) << "the viewer's caption now";
    EXPECT_EQ(main->mdibg->GetCaption(0), QStringLiteral("one")) << "the button keeps the caption it had";
    for (QAction *a : {main->acTitle, main->acRestore, main->acMinimize, main->acMaximize, main->acClose})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();

    main->acMinimize->trigger();
    Settle();
    EXPECT_TRUE(main->mdibg->GetChild(0)->IsMinimized());
    main->acRestore->trigger();
    Settle();
    EXPECT_FALSE(main->mdibg->GetChild(0)->IsMinimized());
    main->acClose->trigger();
    Settle();
    EXPECT_EQ(ChildCount(), 0);
    EXPECT_TRUE(StartPage());
}

TEST_F(MainTest, WindowsMenuAndArrangement)
{
    Touch(File("a.qvd"));
    Touch(File("b.qvd"));
    Create();
    ShowAndSettle();
    main->mmWindowsClick();
    EXPECT_FALSE(main->acTileHor->isEnabled());
    main->File1Click();
    EXPECT_FALSE(main->acCloseChild->isEnabled());
    main->OpenFile({File("a.qvd"), File("b.qvd")});
    Settle();
    main->mmWindowsClick();
    EXPECT_TRUE(main->acTileHor->isEnabled());
    EXPECT_TRUE(main->acTileVer->isEnabled());
    EXPECT_TRUE(main->acCascade->isEnabled());
    main->File1Click();
    EXPECT_TRUE(main->acCloseChild->isEnabled());
    // The window list follows the arrangement commands.
    QStringList items;
    for (QAction *a : main->mmWindows->actions())
        if (!a->isSeparator())
            items << a->text();
    EXPECT_EQ(items.size(), 5);
    EXPECT_TRUE(items[3].endsWith(QStringLiteral("a - 1 records")));

    main->acTileHorExecute();
    const QRect area = main->MdiArea->viewport()->rect();
    const QList<QMdiSubWindow *> subs = main->MdiArea->subWindowList(QMdiArea::CreationOrder);
    EXPECT_EQ(subs[0]->geometry().width(), area.width());
    EXPECT_EQ(subs[0]->geometry().top(), 0);
    EXPECT_EQ(subs[1]->geometry().top(), area.height() / 2);
    main->acTileVerExecute();
    EXPECT_EQ(subs[0]->geometry().height(), area.height());
    EXPECT_EQ(subs[1]->geometry().left(), area.width() / 2);

    main->acMinAllExecute();
    Settle();
    EXPECT_EQ(main->mdibg->MinimizedCount(), 2);
    main->acCloseAllExecute();
    Settle();
    EXPECT_EQ(ChildCount(), 0);
    EXPECT_TRUE(StartPage());
}

TEST_F(MainTest, ClosingTheMainWindowClosesItsViewers)
{
    Touch(File("a.qvd"));
    Create({File("a.qvd")});
    ShowAndSettle();
    ASSERT_EQ(ChildCount(), 1);
    main->close();
    Settle();
    EXPECT_EQ(ChildCount(), 0);
}

namespace {
// The real aggregate, with this user's folders and the history folder in a temporary place.
class MainWithAggregateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "NEVARO_HISTORY_DIR", "CHROME_CONFIG_HOME"})
            saved << qMakePair(QByteArray(name), qgetenv(name));
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("CHROME_CONFIG_HOME");
        qputenv("NEVARO_HISTORY_DIR", home.filePath(QStringLiteral("history")).toLocal8Bit());
        QDir().mkpath(home.filePath(QStringLiteral("history")));
        SetMessageDialogHook([this](const TMessageDialogRequest &ARequest) {
            boxes << ARequest;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        main.reset();
        SetMessageDialogHook(nullptr);
        for (const auto &v : saved) {
            if (v.second.isNull())
                qunsetenv(v.first.constData());
            else
                qputenv(v.first.constData(), v.second);
        }
    }
    void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    Tmdi_qv_Viewer *Viewer(int AIndex) const { return static_cast<Tmdi_qv_Viewer *>(main->mdibg->GetChild(AIndex)); }

    QTemporaryDir home;
    QList<QPair<QByteArray, QByteArray>> saved;
    std::unique_ptr<Twnd_qv_Main> main;
    QList<TMessageDialogRequest> boxes;
};
} // namespace

TEST_F(MainWithAggregateTest, RefreshWithoutAViewerScansThisUser)
{
    NEVARO_FIXTURE_OR_SKIP(chrome, "chrome/History");
    const QString profile = home.filePath(QStringLiteral(".config/google-chrome/Default"));
    ASSERT_TRUE(QDir().mkpath(profile));
    ASSERT_TRUE(QFile::copy(chrome, profile + QStringLiteral("/History")));
    main = std::make_unique<Twnd_qv_Main>();
    main->show();
    Settle();
    QStringList progress;
    QList<QThread *> threads;
    SetSplashProgressObserver([&](const QString &AText) {
        progress << AText;
        threads << QThread::currentThread();
    });
    main->acRefresh->trigger();
    Settle();
    SetSplashProgressObserver(nullptr);
    ASSERT_TRUE(boxes.isEmpty()) << boxes.first().Text.toStdString();
    // The aggregate reports from the worker; the busy window hears it on its own thread.
    EXPECT_TRUE(progress.contains(QStringLiteral("Reading Google Chrome... 0 records so far"))) << progress.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(progress.last().startsWith(QStringLiteral("Saving "))) << progress.last().toStdString();
    for (QThread *thread : threads)
        EXPECT_EQ(thread, QApplication::instance()->thread());
    ASSERT_EQ(main->mdibg->ButtonCount(), 1);
    Tmdi_qv_Viewer *viewer = Viewer(0);
    const int chromeCount = viewer->Browsers()->GetBRC(bidChrome);
    EXPECT_GT(chromeCount, 0);
    EXPECT_EQ(viewer->cbFilter->itemText(1 + bidChrome), QStringLiteral("Google Chrome (%1)").arg(chromeCount));
    const QString file = Tmdi_qv_Viewer::LocalHistoryFileName();
    EXPECT_TRUE(file.startsWith(home.filePath(QStringLiteral("history"))));
    EXPECT_TRUE(QFileInfo(file).isFile()) << "the scan was appended to the per-machine file";
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("%1 - %2 records").arg(QFileInfo(file).completeBaseName()).arg(viewer->Data()->RecordCount()));

    // The file the scan wrote opens in a viewer of its own, with the same records.
    main->OpenFile({file});
    Settle();
    ASSERT_EQ(main->mdibg->ButtonCount(), 2);
    EXPECT_EQ(Viewer(1)->Data()->RecordCount(), viewer->Data()->RecordCount());
    EXPECT_FALSE(Viewer(1)->Data()->LiveData());
}

TEST_F(MainWithAggregateTest, BadFilesNeverCrash)
{
    const QString text = home.filePath(QStringLiteral("notes.qvd"));
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("this is not a history file\n");
    notes.close();
    // A compound file's signature followed by garbage.
    const QString damaged = home.filePath(QStringLiteral("damaged.qvd"));
    QFile bad(damaged);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    QByteArray bytes = QByteArray::fromHex("D0CF11E0A1B11AE1");
    bytes += QByteArray(4096, '\xFF');
    bad.write(bytes);
    bad.close();
    const QString empty = home.filePath(QStringLiteral("empty.qvd"));
    QFile(empty).open(QIODevice::WriteOnly);

    main = std::make_unique<Twnd_qv_Main>(QStringList({text, damaged, empty}));
    main->show();
    Settle();
    // None of them is a history file: each is reported with its reason in one box, and no
    // empty viewer is left behind.
    EXPECT_EQ(main->mdibg->ButtonCount(), 0);
    ASSERT_EQ(boxes.size(), 1);
    const QStringList paragraphs = boxes[0].Text.split(QStringLiteral("\n\n"));
    ASSERT_EQ(paragraphs.size(), 3) << boxes[0].Text.toStdString();
    EXPECT_EQ(paragraphs[0], QStringLiteral("Cannot open file %1.\nIt is not a history file.").arg(text));
    // A compound file's signature over garbage: refused by the storage layer, in its words.
    EXPECT_TRUE(paragraphs[1].startsWith(QStringLiteral("Cannot open file %1.\n").arg(damaged)));
    EXPECT_GT(paragraphs[1].section(QLatin1Char('\n'), 1).size(), 5) << paragraphs[1].toStdString();
    EXPECT_EQ(paragraphs[2], QStringLiteral("Cannot open file %1.\nIt is not a history file.").arg(empty));
}

TEST_F(MainWithAggregateTest, UnwritableHistoryFileIsReported)
{
    // A folder where the history file should be: no one, root included, can write that file.
    ASSERT_TRUE(QDir().mkpath(Tmdi_qv_Viewer::LocalHistoryFileName()));
    main = std::make_unique<Twnd_qv_Main>();
    main->show();
    Settle();
    main->acLocal->trigger();
    Settle();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].Kind, mtError);
    EXPECT_FALSE(boxes[0].Text.isEmpty());
    EXPECT_EQ(main->mdibg->ButtonCount(), 1) << "the viewer stays open";
    EXPECT_EQ(Viewer(0)->Model()->RowCount(), 0) << "the tree is not rebuilt";
    main->acLocal->trigger();
    Settle();
    EXPECT_EQ(boxes.size(), 2) << "the program keeps running";
}

TEST_F(MainWithAggregateTest, WindowsProfileScansInANewViewer)
{
    NEVARO_FIXTURE_OR_SKIP(chrome, "chrome/History");
    const QString profile = home.filePath(QStringLiteral("disk/Users/John"));
    const QString chromeFolder = profile + QStringLiteral("/AppData/Local/Google/Chrome/User Data/Default");
    ASSERT_TRUE(QDir().mkpath(chromeFolder));
    ASSERT_TRUE(QDir().mkpath(profile + QStringLiteral("/AppData/Roaming")));
    ASSERT_TRUE(QFile::copy(chrome, chromeFolder + QStringLiteral("/History")));
    const QStringList before = QDir(chromeFolder).entryList(QDir::Files);
    main = std::make_unique<Twnd_qv_Main>();
    main->show();
    Settle();
    main->OpenProfile(profile);
    Settle();
    ASSERT_TRUE(boxes.isEmpty()) << boxes.first().Text.toStdString();
    ASSERT_EQ(main->mdibg->ButtonCount(), 1);
    EXPECT_EQ(main->mdibg->GetCaption(0), QStringLiteral("%1_JOHN").arg(MachineName));
    Tmdi_qv_Viewer *viewer = Viewer(0);
    EXPECT_GT(viewer->Browsers()->GetBRC(bidChrome), 0);
    EXPECT_EQ(viewer->Filename(), Tmdi_qv_Viewer::ProfileHistoryFileName(profile));
    EXPECT_TRUE(QFileInfo(viewer->Filename()).isFile());
    EXPECT_EQ(QDir(chromeFolder).entryList(QDir::Files), before) << "nothing is written beside the examined files";
    // The status bar says where the records came from, not who runs the program.
    EXPECT_EQ(main->sbPanels[0]->toolTip(), QStringLiteral("John"));
    EXPECT_EQ(main->sbPanels[1]->text(), QStringLiteral("User folder"));
    EXPECT_EQ(main->sbPanels[2]->toolTip(), QDir::toNativeSeparators(QDir::cleanPath(profile)));

    main->OpenProfile(home.filePath(QStringLiteral("disk")));
    ASSERT_EQ(boxes.size(), 1) << "not a profile folder";
    EXPECT_TRUE(boxes[0].Text.contains(QStringLiteral("is not a user folder")));
    for (const char *kind : {"Windows user profile", "macOS home folder", "Linux home folder"})
        EXPECT_TRUE(boxes[0].Text.contains(QLatin1String(kind))) << kind;
    EXPECT_EQ(main->mdibg->ButtonCount(), 1);
}

// The same action reads a home copied from a Mac, here an old Safari's History.plist.
TEST_F(MainWithAggregateTest, MacHomeScansInANewViewer)
{
    NEVARO_FIXTURE_OR_SKIP(plist, "safari/History.plist");
    const QString mac = home.filePath(QStringLiteral("disk/Users/mary"));
    ASSERT_TRUE(QDir().mkpath(mac + QStringLiteral("/Library/Safari")));
    ASSERT_TRUE(QFile::copy(plist, mac + QStringLiteral("/Library/Safari/History.plist")));
    main = std::make_unique<Twnd_qv_Main>();
    main->show();
    Settle();
    EXPECT_EQ(main->acProfile->text(), QStringLiteral("Scan &User Folder..."));
    main->OpenProfile(mac);
    Settle();
    ASSERT_TRUE(boxes.isEmpty()) << boxes.first().Text.toStdString();
    ASSERT_EQ(main->mdibg->ButtonCount(), 1);
    EXPECT_EQ(main->mdibg->GetCaption(0), QStringLiteral("%1_MARY").arg(MachineName));
    EXPECT_GT(Viewer(0)->Browsers()->GetBRC(bidSafari), 0);
    EXPECT_EQ(Viewer(0)->Filename(), Tmdi_qv_Viewer::ProfileHistoryFileName(mac));
}

TEST_F(MainTest, TheWindowComesBackAsItWasLeft)
{
    QSettings(QStringLiteral("Nevaro"), QStringLiteral("Nevaro")).remove(QString());
    Create();
    EXPECT_GE(main->width(), 792);
    EXPECT_GE(main->height(), 608 + main->menuBar()->sizeHint().height()) << "never smaller than the start page needs";
    ShowAndSettle();
    const QRect placed(40, 30, 700, 500);
    main->setGeometry(placed);
    Touch(File("one.qvd"));
    main->OpenFile({File("one.qvd")});
    Settle();
    Tmdi_qv_Viewer *viewer = qobject_cast<Tmdi_qv_Viewer *>(main->ActiveChild());
    ASSERT_NE(viewer, nullptr);
    viewer->Tree->setColumnWidth(0, 333);
    const QRect before = main->geometry();
    main->close();
    main.reset();

    // The next run: the same place and size, and the viewer's columns as they were left.
    Create();
    ShowAndSettle();
    EXPECT_EQ(main->geometry(), before);
    main->OpenFile({File("one.qvd")});
    Settle();
    viewer = qobject_cast<Tmdi_qv_Viewer *>(main->ActiveChild());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->Tree->columnWidth(0), 333);
    main->showMaximized();
    Settle();
    main->close();
    main.reset();
    Create();
    ShowAndSettle();
    EXPECT_TRUE(main->isMaximized()) << "a maximised window comes back maximised";
    QSettings(QStringLiteral("Nevaro"), QStringLiteral("Nevaro")).remove(QString());
}

TEST_F(MainTest, ExportOnlyWithAViewerAndEnterPressesAFocusedButton)
{
    Create();
    ShowAndSettle();
    main->File1Click();
    EXPECT_FALSE(main->acExport->isEnabled()) << "nothing to export";
    main->activateWindow();
    main->bScan->setFocus();
    QTest::keyClick(main->bScan, Qt::Key_Return);
    Settle();
    EXPECT_EQ(ChildCount(), 1) << "Enter on Scan scans";
    main->File1Click();
    EXPECT_TRUE(main->acExport->isEnabled());
}
