#include "app/Main.h"
#include "app/AboutDlg.h"
#include "app/AppImages.h"
#include "app/ClickLabel.h"
#include "app/ElidedLabel.h"
#include "app/ErrorDialogs.h"
#include "app/LastScanNote.h"
#include "app/ScanSchedule.h"
#include "app/ScanSettings.h"
#include "app/ShellOpen.h"
#include "app/Viewer.h"
#include "app/WaitCursor.h"
#include "app/WindowSettings.h"
#include "readers/Zentu.QVT.Component.Browsers.h"
#include "model/HistoryFileCheck.h"
#include "support/HistoryLocation.h"
#include "support/SystemInfo.h"
#include "readers/common/UserFolder.h"
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QUrl>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

const char *const Twnd_qv_Main::odFilter = "DAT files (*.qvd);;All files (*)";

namespace {
const QColor kStartBlue(0x00, 0x80, 0xC0);
const QColor kLightBlue(0xDC, 0xEC, 0xF8);

// A panel whose children are placed by hand whenever it changes size.
class TPlacedPanel : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> OnResize;

protected:
    void resizeEvent(QResizeEvent *AEvent) override
    {
        QWidget::resizeEvent(AEvent);
        if (OnResize)
            OnResize();
    }
};

void Fill(QWidget *AWidget, const QColor &AColor)
{
    AWidget->setAutoFillBackground(true);
    QPalette p = AWidget->palette();
    p.setColor(QPalette::Window, AColor);
    AWidget->setPalette(p);
}

void SetTextColor(QWidget *AWidget, const QColor &AColor)
{
    QPalette p = AWidget->palette();
    p.setColor(QPalette::WindowText, AColor);
    AWidget->setPalette(p);
}

QFont StyledFont(const QFont &ABase, bool ABold, int APointSize = 0)
{
    QFont font = ABase;
    font.setBold(ABold);
    if (APointSize > 0)
        font.setPointSize(APointSize);
    return font;
}

QFrame *Line(QWidget *AParent, const QColor &AColor)
{
    auto *line = new QFrame(AParent);
    line->setFrameShape(QFrame::NoFrame);
    Fill(line, AColor);
    return line;
}
} // namespace

Twnd_qv_Main::Twnd_qv_Main(const QStringList &AArguments, QWidget *AParent)
    : QMainWindow(AParent), FArguments(AArguments)
{
    setWindowTitle(QStringLiteral("Zentu Nevaro"));
    setWindowIcon(AppIcon());
    QFont base(QStringLiteral("Tahoma"));
    base.setPointSize(8);
    setFont(base);
    if (!MainForm())
        SetMainForm(this);
    CreateWorkspace();
    CreateStatusBar();
    CreateMenus();
    FViewerClass = [] { return new Tmdi_qv_Viewer(); };
    PlaceWindow();
    FormCreate();
}

// The window bar over the workspace, with the start page over the workspace until a viewer opens.
void Twnd_qv_Main::CreateWorkspace()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *work = new QWidget(central);
    auto *stack = new QGridLayout(work);
    stack->setContentsMargins(0, 0, 0, 0);
    MdiArea = new QMdiArea(work);
    MdiArea->setBackground(QColor(0x4F, 0x52, 0x57));
    MdiArea->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    stack->addWidget(MdiArea, 0, 0);
    setCentralWidget(central);

    mdibg = new TMDIButtonGroup(this);
    mdibg->SetAutoSize(true);
    mdibg->SetBorderStyle(bsNone);
    mdibg->SetBevelEdges(beLeft | beTop | beRight | beBottom);
    mdibg->SetBevelKind(bkNone);
    mdibg->SetParentBackground(false);
    mdibg->SetButtonHeight(22);
    mdibg->SetButtonWidth(150);
    mdibg->SetButtonOptions(gboGroupStyle | gboShowCaptions);
    mdibg->SetWordWrap(false);
    mdibg->SetTextIndent(5);
    mdibg->SetImages(&WindowImages());
    mdibg->SetShowHint(true);
    mdibg->setCursor(Qt::PointingHandCursor);
    mdibg->SetRegularButtonColor(Qt::white);
    mdibg->SetHotButtonColor(QColor(0xC6, 0xD3, 0xEF));
    mdibg->SetSelectedButtonColor(mdibg->palette().color(QPalette::ToolTipBase));
    mdibg->SetEdgeButtonColor(QColor(0xA0, 0xA0, 0xA4));
    mdibg->SetOnChange([this](QObject *ASender, TMDIAction AAction) { MDIChange(ASender, AAction); });
    mdibg->viewport()->installEventFilter(this);
    layout->addWidget(mdibg);
    layout->addWidget(work, 1);

    CreateStartPage();
    stack->addWidget(Panel, 0, 0);
    Panel->raise();
}

// Four panels, and a fifth that counts what the active viewer shows.
void Twnd_qv_Main::CreateStatusBar()
{
    sb = new QStatusBar(this);
    // No grip: the window's own frame resizes it, and the grip left an empty strip under the panels.
    sb->setSizeGripEnabled(false);
    setStatusBar(sb);
    const int widths[] = {100, 100, 300, 100};
    for (int w : widths) {
        QLabel *panel = sbPanels.size() < 3 ? new QLabel(sb) : (sbPath = new TElidedLabel(sb));
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        sbPanels << panel;
        // The last panel shows the active viewer's file and takes the rest of the width.
        if (sbPanels.size() < 4) {
            panel->setFixedWidth(w);
            sb->addWidget(panel);
        } else {
            panel->setMinimumWidth(w);
            panel->setTextInteractionFlags(Qt::TextSelectableByMouse);
            sb->addWidget(panel, 1);
        }
    }
    for (int i = 0; i < 3; ++i)
        sbPanels[i]->setAlignment(Qt::AlignCenter);
    sbCount = new QLabel(sb);
    sbCount->setFrameShape(QFrame::StyledPanel);
    sbCount->setFrameShadow(QFrame::Sunken);
    sbCount->setAlignment(Qt::AlignCenter);
    sbCount->setMinimumWidth(160);
    sb->addPermanentWidget(sbCount);
    sb->hide();
}

// Larger than the smallest size where the screen has room, centred; then where it was left.
void Twnd_qv_Main::PlaceWindow()
{
    const int menuHeight = menuBar()->sizeHint().height();
    QSize size(792, 608 + menuHeight);
    if (QScreen *screen = QApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        size = size.expandedTo(QSize(qMin(1280, available.width() * 4 / 5), qMin(860, available.height() * 4 / 5)));
        resize(size);
        QRect r = frameGeometry();
        r.moveCenter(available.center());
        move(r.topLeft());
    } else {
        resize(size);
    }
    RestoreMainGeometry(this);
}

Twnd_qv_Main::~Twnd_qv_Main()
{
    // The children go first: their destruction still reports to the bar and to this window.
    mdibg->SetOnChange(nullptr);
    mdibg->DestroyAll();
    if (MainForm() == this)
        SetMainForm(nullptr);
}

QAction *Twnd_qv_Main::NewAction(const QString &ACaption, const QString &AHint, int AImage,
                                 const std::function<void()> &AHandler, bool AWindowImages)
{
    auto *action = new QAction(ACaption, this);
    if (!AHint.isEmpty()) {
        // "Short|Long": the short part is the tip, the long one the status text.
        const int bar = int(AHint.indexOf(QLatin1Char('|')));
        action->setToolTip(bar >= 0 ? AHint.left(bar) : AHint);
        action->setStatusTip(bar >= 0 ? AHint.mid(bar + 1) : AHint);
    }
    if (AImage >= 0)
        action->setIcon(AWindowImages ? WindowImages().Icon(AImage) : ToolbarImages().Icon(AImage));
    connect(action, &QAction::triggered, this, [AHandler] { Guarded(AHandler); });
    return action;
}

void Twnd_qv_Main::CreateMenus()
{
    acOpen = NewAction(QStringLiteral("&Open..."), QStringLiteral("Open|Opens an existing file"), 0, [this] { acOpenExecute(); });
    acOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    acLocal = NewAction(QStringLiteral("&Local Machine"), QStringLiteral("Local machine"), 5, [this] { acLocalExecute(); });
    acProfile = NewAction(QStringLiteral("Scan &User Folder..."),
                          QStringLiteral("Scan a user folder copied from a Windows, macOS or Linux disk"), -1,
                          [this] { acProfileExecute(); });
    acExport = NewAction(QStringLiteral("&Export..."), QStringLiteral("Export|Writes the visits shown to a file"), -1,
                         [this] { acExportExecute(); });
    acHistoryFolder = NewAction(QStringLiteral("Open &History Folder"),
                                QStringLiteral("History folder|Shows the folder of the saved history files"), -1,
                                [this] { acHistoryFolderExecute(); });
    acCloseChild = NewAction(QStringLiteral("&Close"), QStringLiteral("Close"), -1, [this] { acCloseChildExecute(); });
    acRefresh = NewAction(QStringLiteral("&Refresh"), QStringLiteral("Refresh"), 6, [this] { acRefreshExecute(); });
    acRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    acExit = NewAction(QStringLiteral("E&xit"), QStringLiteral("Exit"), 1, [this] { acExitExecute(); });
    acCascade = NewAction(QStringLiteral("&Cascade"), QStringLiteral("Cascade"), 4, [this] { acCascadeExecute(); });
    acTileHor = NewAction(QStringLiteral("Tile &Horizontally"), QStringLiteral("Tile Horizontal"), 3, [this] { acTileHorExecute(); });
    acTileVer = NewAction(QStringLiteral("&Tile Vertically"), QStringLiteral("Tile Vertical"), 2, [this] { acTileVerExecute(); });
    for (QAction *a : {acCascade, acTileHor, acTileVer})
        a->setEnabled(false);

    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    File1->addAction(acOpen);
    File1->addAction(acLocal);
    File1->addAction(acProfile);
    File1->addSeparator();
    File1->addAction(acExport);
    File1->addAction(acHistoryFolder);
    File1->addSeparator();
    File1->addAction(acCloseChild);
    File1->addSeparator();
    File1->addAction(acRefresh);
    File1->addSeparator();
    File1->addAction(acExit);
    connect(File1, &QMenu::aboutToShow, this, [this] { File1Click(); });

    // Read at each scan: a changed choice applies to the next refresh of any window.
    mmOptions = menuBar()->addMenu(QStringLiteral("&Options"));
    acEveryVisit = mmOptions->addAction(QStringLiteral("&Every Visit"));
    acEveryVisit->setStatusTip(QStringLiteral("List every visit of the Chromium-family browsers, not only each page's last"));
    acEveryVisit->setCheckable(true);
    acEveryVisit->setChecked(EveryVisitSetting());
    connect(acEveryVisit, &QAction::toggled, this, [](bool AChecked) { SetEveryVisitSetting(AChecked); });
    new TScanScheduleAction(mmOptions);

    mmWindows = menuBar()->addMenu(QStringLiteral("&Windows"));
    connect(mmWindows, &QMenu::aboutToShow, this, [this] { mmWindowsClick(); });
    mmWindowsClick();

    About1 = NewAction(QStringLiteral("&About..."), QString(), -1, [this] { About1Click(); });
    menuBar()->addAction(About1);

    // The shortcuts work whichever menu is closed.
    addAction(acOpen);
    addAction(acRefresh);
    // F10 takes the keyboard to the menu bar, as on other desktops.
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, [this] {
        menuBar()->setFocus(Qt::MenuBarFocusReason);
        menuBar()->setActiveAction(File1->menuAction());
    });

    WinBarMenu = new QMenu(this);
    acTitle = NewAction(QStringLiteral("<none>"), QString(), 0, [this] { acTitleExecute(); }, true);
    acRestore = NewAction(QStringLiteral("Restore"), QString(), 1, [this] { acRestoreExecute(); }, true);
    acMinimize = NewAction(QStringLiteral("Minimize"), QString(), 2, [this] { acMinimizeExecute(); }, true);
    acMaximize = NewAction(QStringLiteral("Maximize"), QString(), 3, [this] { acMaximizeExecute(); }, true);
    acMinAll = NewAction(QStringLiteral("Minimize All"), QString(), -1, [this] { acMinAllExecute(); }, true);
    acCloseAll = NewAction(QStringLiteral("Close All"), QString(), -1, [this] { acCloseAllExecute(); }, true);
    acClose = NewAction(QStringLiteral("Close"), QString(), 4, [this] { acCloseExecute(); }, true);
    WinBarMenu->addAction(acTitle);
    WinBarMenu->addSeparator();
    WinBarMenu->addAction(acRestore);
    WinBarMenu->addAction(acMinimize);
    WinBarMenu->addAction(acMaximize);
    WinBarMenu->addSeparator();
    WinBarMenu->addAction(acMinAll);
    WinBarMenu->addAction(acCloseAll);
    WinBarMenu->addSeparator();
    WinBarMenu->addAction(acClose);
    WinBarMenu->setDefaultAction(acClose);
    connect(WinBarMenu, &QMenu::aboutToShow, this, [this] { WinBarMenuPopup(); });
    mdibg->SetPopupMenu(WinBarMenu);
}

void Twnd_qv_Main::CreateStartPage()
{
    auto *page = new TPlacedPanel(this);
    Panel = page;
    Fill(Panel, kStartBlue);
    SetTextColor(Panel, Qt::white);
    const QFont bold = StyledFont(font(), true);

    imgApp = new TClickLabel(Panel);
    imgApp->setCursor(Qt::PointingHandCursor);
    lMachine = new QLabel(Panel);
    lMachine->setFont(StyledFont(font(), true, 10));
    lSes = new QLabel(Panel);
    auto *headingLine = Line(Panel, QColor(0x66, 0xB3, 0xE0));
    imgUser = new TClickLabel(Panel);
    imgUser->setPixmap(ResourceIcon(QStringLiteral("user")).pixmap(16, 16));
    lUser = new QLabel(Panel);
    lUser->setFont(bold);
    imgWin = new TClickLabel(Panel);
    imgWin->setPixmap(ResourceIcon(QStringLiteral("computer")).pixmap(16, 16));
    lWin = new QLabel(Panel);
    lWin->setFont(bold);
    lWin->setWordWrap(true);
    lWin->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (QLabel *icon : {imgApp, imgUser, imgWin}) {
        icon->setCursor(Qt::PointingHandCursor);
        static_cast<TClickLabel *>(icon)->SetOnClick([this] { Image3Click(); });
    }
    lGettingStarted = new QLabel(QStringLiteral("Getting started"), Panel);
    lGettingStarted->setFont(StyledFont(font(), true, 11));

    pContent = new TPlacedPanel(Panel);
    Fill(pContent, Qt::white);
    SetTextColor(pContent, Qt::black);
    Label1 = new TClickLabel(QStringLiteral("Scan this machine. All supported browsers will be scanned and results saved to file "
                                            "named according to machine and user name. If file exists new data are appended at "
                                            "the end so that you have all history in one file all the time."),
                             pContent);
    Label1->setFont(bold);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->SetOnClick([this] { Guarded([this] { acLocalExecute(); }); });
    bScan = new QPushButton(ResourceIcon(QStringLiteral("scan")), QStringLiteral("Scan"), pContent);
    bScan->setCursor(Qt::PointingHandCursor);
    // Enter presses a focused button, as Space does.
    bScan->setAutoDefault(true);
    connect(bScan, &QPushButton::clicked, this, [this] { Guarded([this] { acLocalExecute(); }); });
    lSaveTo = new QLabel(pContent);
    lSaveTo->setWordWrap(true);
    lSaveTo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lSaveTo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SetTextColor(lSaveTo, QColor(0x50, 0x50, 0x50));
    auto *line1 = Line(pContent, QColor(0xD0, 0xD8, 0xE0));
    Label2 = new TClickLabel(QStringLiteral("Review data stored in file"), pContent);
    Label2->setFont(bold);
    Label2->setCursor(Qt::PointingHandCursor);
    Label2->SetOnClick([this] { Guarded([this] { acOpenExecute(); }); });
    bBrowse = new QPushButton(ToolbarImages().Icon(0), QStringLiteral("Browse..."), pContent);
    bBrowse->setCursor(Qt::PointingHandCursor);
    bBrowse->setAutoDefault(true);
    connect(bBrowse, &QPushButton::clicked, this, [this] { Guarded([this] { acOpenExecute(); }); });
    auto *line2 = Line(pContent, QColor(0xD0, 0xD8, 0xE0));
    imgBrowsers = new TClickLabel(pContent);
    imgBrowsers->setPixmap(SupportedBrowsersPicture());
    imgBrowsers->setCursor(Qt::PointingHandCursor);
    imgBrowsers->SetOnClick([this] { ImageClick(); });
    pBottom = new QWidget(pContent);
    Fill(pBottom, kLightBlue);
    lProd = new QLabel(pBottom);
    lProd->setFont(bold);
    lCopy = new QLabel(pBottom);
    SetTextColor(lCopy, QColor(0x80, 0x80, 0x80));
    imgLogo = new TClickLabel(pBottom);
    imgLogo->setPixmap(MakerLogo());
    imgLogo->setCursor(Qt::PointingHandCursor);
    imgLogo->SetOnClick([this] { Image3Click(); });

    auto placeContent = [this, line1, line2] {
        const int w = pContent->width(), h = pContent->height();
        const int buttonLeft = w - 16 - 100;
        const int textWidth = qMax(100, buttonLeft - 16 - 16);
        Label1->setGeometry(16, 16, textWidth, Label1->heightForWidth(textWidth));
        bScan->setGeometry(buttonLeft, 16, 100, 28);
        lSaveTo->setGeometry(16, Label1->geometry().bottom() + 6, textWidth, lSaveTo->heightForWidth(textWidth));
        const int y1 = qMax(lSaveTo->geometry().bottom(), bScan->geometry().bottom()) + 12;
        line1->setGeometry(16, y1, w - 32, 1);
        Label2->setGeometry(16, y1 + 19, textWidth, 18);
        bBrowse->setGeometry(buttonLeft, y1 + 13, 100, 28);
        const int y2 = y1 + 13 + 28 + 12;
        line2->setGeometry(16, y2, w - 32, 1);
        imgBrowsers->setGeometry(16, y2 + 14, 432, 246);
        pBottom->setGeometry(0, h - 62, w, 62);
        lProd->setGeometry(16, 12, qMax(10, w - 170), 18);
        lCopy->setGeometry(16, 32, qMax(10, w - 170), 18);
        imgLogo->setGeometry(w - 130, 2, 120, 59);
    };
    static_cast<TPlacedPanel *>(pContent)->OnResize = placeContent;
    page->OnResize = [this, headingLine] {
        imgApp->setGeometry(16, 12, 32, 32);
        lMachine->setGeometry(56, 10, 140, 20);
        lSes->setGeometry(56, 30, 140, 16);
        headingLine->setGeometry(16, 54, 168, 1);
        imgUser->setGeometry(16, 66, 16, 16);
        lUser->setGeometry(38, 66, 156, 16);
        imgWin->setGeometry(16, 90, 16, 16);
        lWin->setGeometry(38, 90, 156, 48);
        lGettingStarted->setGeometry(200, 4, 400, 24);
        pContent->setGeometry(200, 30, qMax(0, Panel->width() - 200), qMax(0, Panel->height() - 30));
    };
}

void Twnd_qv_Main::FormCreate()
{
    lProd->setText(ProgramVersion.ProductName + QLatin1Char(' ') + ProgramVersion.FileVersion);
    lCopy->setText(ProgramVersion.Copyright);
    imgApp->setPixmap(AppIcon().pixmap(32, 32));
    lMachine->setText(MachineName);
    lUser->setText(UserName);
    lWin->setText(OSNameText);
    lSes->setText(SessionKindToText(SessionKindFlags));
    sbPanels[0]->setText(UserName);
    sbPanels[1]->setText(SessionKindToText(SessionKindFlags));
    sbPanels[2]->setText(OSNameText);
    // The dialog opens where scans save, so that a user finds the history saved before.
    odInitialDir = HistoryFolder();
    lSaveTo->setText(QStringLiteral("Saved to %1").arg(QDir::toNativeSeparators(Tmdi_qv_Viewer::LocalHistoryFileName())));
    new TLastScanNote(pContent, pBottom, Tmdi_qv_Viewer::LocalHistoryFileName());
    connect(MdiArea, &QMdiArea::subWindowActivated, this, [this] {
        UpdateStatusPath();
        SetControls();
    });
    SetControls();
}

void Twnd_qv_Main::UpdateStatusPath()
{
    auto *viewer = qobject_cast<Tmdi_qv_Viewer *>(ActiveChild());
    const QString file = viewer ? viewer->Filename() : QString();
    QString text = file.isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    if (viewer && viewer->NotSaved())
        text += QStringLiteral(" (not saved)");
    sbPath->SetFullText(text);
    // A scanned user folder's records are not this machine's: the panels say where they came from.
    const QString folder = viewer && viewer->Browsers() ? viewer->Browsers()->ProfileFolder() : QString();
    const QStringList panels = folder.isEmpty()
        ? QStringList{UserName, SessionKindToText(SessionKindFlags), OSNameText}
        : QStringList{QFileInfo(folder).fileName(), QStringLiteral("User folder"), QDir::toNativeSeparators(folder)};
    for (int i = 0; i < 3; ++i) {
        sbPanels[i]->setText(sbPanels[i]->fontMetrics().elidedText(panels[i], Qt::ElideMiddle, sbPanels[i]->width() - 8));
        sbPanels[i]->setToolTip(panels[i]);
    }
    if (viewer)
        sbCount->setText(viewer->ShownCount() == viewer->TotalCount()
                             ? QStringLiteral("%1 records").arg(viewer->TotalCount())
                             : QStringLiteral("%1 of %2 records shown").arg(viewer->ShownCount()).arg(viewer->TotalCount()));
    else
        sbCount->clear();
    sbCount->setMinimumWidth(qMax(160, sbCount->fontMetrics().horizontalAdvance(sbCount->text()) + 16));
}

QStringList Twnd_qv_Main::JoinCommandLine(const QStringList &AArguments, QString *AUnfinished)
{
    QStringList files;
    QString acc;
    for (const QString &argument : AArguments) {
        acc += argument + QLatin1Char(' ');
        if (QFileInfo(acc.chopped(1)).isFile()) {
            files << acc.trimmed();
            acc.clear();
        }
    }
    if (AUnfinished)
        *AUnfinished = acc.trimmed();
    return files;
}

void Twnd_qv_Main::showEvent(QShowEvent *AEvent)
{
    QMainWindow::showEvent(AEvent);
    if (FShown)
        return;
    FShown = true;
    // Opening runs its own event loop; let the window finish showing first.
    QTimer::singleShot(0, this, [this] { Guarded([this] { FormShow(); }); });
}

void Twnd_qv_Main::FormShow()
{
    QString unfinished;
    const QStringList files = JoinCommandLine(FArguments, &unfinished);
    // Arguments that never completed a name are reported with the other failures of this open.
    FUnfinishedArgument = unfinished;
    if (files.isEmpty() && !unfinished.isEmpty()) {
        // Nothing opens: the start page stays behind the box.
        FUnfinishedArgument.clear();
        ReportOpenProblems({QStringLiteral("File %1 does not exist.").arg(unfinished)});
        return;
    }
    OpenFile(files);
}

void Twnd_qv_Main::closeEvent(QCloseEvent *AEvent)
{
    // The records are in use on another thread, or a box about them is still to be seen: the
    // window closes once the work has ended.
    bool busy = FViewerCommands > 0;
    for (TMDIChildForm *child : Children())
        if (auto *viewer = qobject_cast<Tmdi_qv_Viewer *>(child); viewer && viewer->Busy())
            busy = true;
    if (busy) {
        FCloseWhenIdle = true;
        AEvent->ignore();
        return;
    }
    const QList<QMdiSubWindow *> children = mdibg->FrameChildren();
    SaveMainGeometry(this);
    for (int i = int(children.size()) - 1; i >= 0; --i)
        children[i]->close();
    AEvent->accept();
}

bool Twnd_qv_Main::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // mdibgMouseWheel: the wheel does nothing over the window bar.
    if (AWatched == mdibg->viewport() && AEvent->type() == QEvent::Wheel) {
        AEvent->accept();
        return true;
    }
    return QMainWindow::eventFilter(AWatched, AEvent);
}

Tmdi_qv_Viewer *Twnd_qv_Main::NewViewer()
{
    Tmdi_qv_Viewer *viewer = FViewerClass();
    connect(viewer, &Tmdi_qv_Viewer::Idle, this, [this] {
        UpdateStatusPath();
        if (FViewerCommands == 0)
            CloseWhenIdle();
    });
    connect(viewer, &QWidget::windowTitleChanged, this, [this] { UpdateStatusPath(); });
    return viewer;
}

TMDIChildForm *Twnd_qv_Main::ShowChild(const TFormClass &AChild, const QString &ChildCaption, int ImageIdx,
                                       const QString &AHint)
{
    TMDIChildForm *child = AChild();
    child->setWindowTitle(ChildCaption);
    child->setWindowIcon(WindowImages().Icon(ImageIdx));
    QMdiSubWindow *sub = MdiArea->addSubWindow(child);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(child->windowIcon());
    sub->resize(sub->sizeHint().expandedTo(QSize(711, 550)));
    QRect r = sub->frameGeometry();
    r.moveCenter(MdiArea->viewport()->rect().center());
    sub->move(r.topLeft());
    sub->showMaximized();
    mdibg->AddButton(child, ImageIdx, AHint);
    return child;
}

Twnd_qv_Main::TViewerCommand::TViewerCommand(Twnd_qv_Main *AMain) : FMain(AMain)
{
    ++FMain->FViewerCommands;
}

Twnd_qv_Main::TViewerCommand::~TViewerCommand()
{
    if (--FMain->FViewerCommands == 0)
        FMain->CloseWhenIdle();
}

void Twnd_qv_Main::CloseWhenIdle()
{
    if (!FCloseWhenIdle)
        return;
    FCloseWhenIdle = false;
    // From the event loop: the step that asked may still be on the stack. A close that finds
    // new work under way waits again.
    QTimer::singleShot(0, this, [this] { close(); });
}

void Twnd_qv_Main::RunViewerStep(Tmdi_qv_Viewer *AViewer, const std::function<void()> &AStep)
{
    TViewerCommand command(this);
    Tmdi_qv_Viewer::TWork work(AViewer);
    Guarded(AStep);
}

void Twnd_qv_Main::OpenFile(const QStringList &AFiles)
{
    if (AFiles.isEmpty())
        return;
    TViewerCommand command(this);
    Panel->hide();
    sb->show();
    // Every name that could not be opened is reported in one box once the others are open.
    QStringList problems;
    for (const QString &name : AFiles) {
        if (!QFileInfo(name).isFile()) {
            problems << QStringLiteral("File %1 does not exist.").arg(name);
            continue;
        }
        auto *viewer = static_cast<Tmdi_qv_Viewer *>(
            ShowChild([this] { return NewViewer(); }, QFileInfo(name).completeBaseName(), 5, name));
        try {
            viewer->OpenFile(name);
        } catch (...) {
            const QString reason = ExceptionText(std::current_exception());
            problems << QStringLiteral("Cannot open file %1.").arg(name) + (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason);
            if (QMdiSubWindow *sub = viewer->SubWindow())
                sub->close();
            else
                viewer->close();
        }
    }
    if (!FUnfinishedArgument.isEmpty()) {
        problems << QStringLiteral("File %1 does not exist.").arg(FUnfinishedArgument);
        FUnfinishedArgument.clear();
    }
    // Not one viewer opened: the start page comes back rather than an empty workspace.
    if (mdibg->FrameChildren().isEmpty()) {
        Panel->show();
        Panel->raise();
        sb->hide();
    }
    ReportOpenProblems(problems);
}

void Twnd_qv_Main::ReportOpenProblems(const QStringList &AProblems)
{
    if (!AProblems.isEmpty())
        ShowErrorMessage(AProblems.join(QStringLiteral("\n\n")));
}

void Twnd_qv_Main::OpenWithViewer(const std::function<void(Tmdi_qv_Viewer *)> &AOpen, const QString &ACaption,
                                  const QString &AHint)
{
    Panel->hide();
    sb->show();
    auto *viewer = static_cast<Tmdi_qv_Viewer *>(ShowChild([this] { return NewViewer(); }, ACaption, 5, AHint));
    RunViewerStep(viewer, [viewer, &AOpen] { AOpen(viewer); });
}

void Twnd_qv_Main::OpenLocal()
{
    OpenWithViewer([](Tmdi_qv_Viewer *AViewer) { AViewer->OpenLocal(); },
                   QStringLiteral("%1_%2").arg(MachineName, UserName).toUpper(),
                   QStringLiteral("This machine and logged user"));
}

void Twnd_qv_Main::OpenProfile(const QString &AFolder)
{
    const QString folder = QDir::cleanPath(AFolder);
    if (RecognizeUserFolder(folder) == TUserFolderKind::None) {
        ShowErrorMessage(QStringLiteral("Folder %1 is not a user folder. Looked for %2.")
                             .arg(QDir::toNativeSeparators(folder), UserFolderKindsLookedFor()));
        return;
    }
    OpenWithViewer([folder](Tmdi_qv_Viewer *AViewer) { AViewer->OpenProfile(folder); },
                   QStringLiteral("%1_%2").arg(MachineName, QFileInfo(folder).fileName()).toUpper(),
                   QDir::toNativeSeparators(folder));
}

void Twnd_qv_Main::SetControls()
{
    acCloseChild->setEnabled(!mdibg->FrameChildren().isEmpty());
    acExport->setEnabled(qobject_cast<Tmdi_qv_Viewer *>(ActiveChild()) != nullptr);
}

QList<TMDIChildForm *> Twnd_qv_Main::Children() const
{
    QList<TMDIChildForm *> result;
    for (QMdiSubWindow *sub : mdibg->FrameChildren())
        if (auto *child = qobject_cast<TMDIChildForm *>(sub->widget()))
            result << child;
    return result;
}

TMDIChildForm *Twnd_qv_Main::ActiveChild() const
{
    if (QMdiSubWindow *sub = MdiArea->currentSubWindow())
        if (auto *child = qobject_cast<TMDIChildForm *>(sub->widget()))
            return child;
    return mdibg->ActiveMDIChild();
}

TMDIChildForm *Twnd_qv_Main::HotChild() const
{
    return mdibg->GetChild(mdibg->HotButtonIndex());
}

void Twnd_qv_Main::acOpenExecute()
{
    QFileDialog od(this, QString(), odInitialDir, QString::fromLatin1(odFilter));
    od.setFileMode(QFileDialog::ExistingFiles);
    od.setOption(QFileDialog::ReadOnly, false);
    od.setAcceptMode(QFileDialog::AcceptOpen);
    od.setSizeGripEnabled(true);
    if (od.exec() == QDialog::Accepted)
        OpenFile(od.selectedFiles());
}

void Twnd_qv_Main::acExportExecute()
{
    QPointer<Tmdi_qv_Viewer> viewer = qobject_cast<Tmdi_qv_Viewer *>(ActiveChild());
    if (!viewer || viewer->Busy())
        return;
    const QStringList filters = {QStringLiteral("CSV files (*.csv)"),
                                 QStringLiteral("JSON Lines for timeline tools (*.jsonl)"),
                                 QStringLiteral("Web page (*.html)")};
    const TExportFormat formats[] = {TExportFormat::Csv, TExportFormat::Jsonl, TExportFormat::Html};
    const QString base = QFileInfo(viewer->Filename()).completeBaseName();
    QFileDialog sd(this, QStringLiteral("Export"), QDir(LastExportFolder()).filePath(base.isEmpty() ? QStringLiteral("history") : base));
    sd.setAcceptMode(QFileDialog::AcceptSave);
    sd.setNameFilters(filters);
    sd.setDefaultSuffix(QStringLiteral("csv"));
    connect(&sd, &QFileDialog::filterSelected, &sd, [&sd, &filters, &formats](const QString &AFilter) {
        sd.setDefaultSuffix(ExportExtension(formats[qMax(0, int(filters.indexOf(AFilter)))]));
    });
    // The dialog runs the event loop: the viewer may be gone when it returns.
    if (sd.exec() != QDialog::Accepted || sd.selectedFiles().isEmpty() || !viewer)
        return;
    const TExportFormat format = formats[qMax(0, int(filters.indexOf(sd.selectedNameFilter())))];
    const QString file = sd.selectedFiles().first();
    QString problem;
    {
        TWaitCursor wait;
        problem = viewer->ExportShown(file, format);
    }
    SetLastExportFolder(QFileInfo(file).absolutePath());
    if (!problem.isEmpty()) {
        ShowErrorMessage(QStringLiteral("Cannot write file %1.\n%2").arg(QDir::toNativeSeparators(file), problem));
        return;
    }
    sb->showMessage(QStringLiteral("Exported %1 records to %2").arg(viewer->ShownCount()).arg(QDir::toNativeSeparators(file)), 10000);
}

void Twnd_qv_Main::acHistoryFolderExecute()
{
    ShellOpen(QUrl::fromLocalFile(HistoryFolder()).toString());
}

void Twnd_qv_Main::acLocalExecute()
{
    OpenLocal();
}

void Twnd_qv_Main::acProfileExecute()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Scan User Folder"), QDir::homePath());
    if (!folder.isEmpty())
        OpenProfile(folder);
}

void Twnd_qv_Main::acRefreshExecute()
{
    if (mdibg->FrameChildren().isEmpty()) {
        OpenLocal();
        return;
    }
    if (auto *viewer = qobject_cast<Tmdi_qv_Viewer *>(ActiveChild()))
        RunViewerStep(viewer, [viewer] { viewer->RefreshData(); });
}

void Twnd_qv_Main::acCloseChildExecute()
{
    if (TMDIChildForm *child = ActiveChild()) {
        if (QMdiSubWindow *sub = child->SubWindow())
            sub->close();
        else
            child->close();
    }
}

void Twnd_qv_Main::acExitExecute()
{
    close();
}

void Twnd_qv_Main::acCascadeExecute()
{
    MdiArea->cascadeSubWindows();
}

// Tiling leaves minimized windows where they are and lays the others out in creation order.
void Twnd_qv_Main::TileChildren(bool AHorizontal)
{
    QList<QMdiSubWindow *> shown;
    for (QMdiSubWindow *sub : mdibg->FrameChildren())
        if (!sub->isMinimized() && !sub->isHidden())
            shown << sub;
    if (shown.isEmpty())
        return;
    const QRect area = MdiArea->viewport()->rect();
    const int n = int(shown.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow *sub = shown[i];
        if (sub->isMaximized())
            sub->showNormal();
        QRect r;
        if (AHorizontal) {
            const int top = area.height() * i / n, bottom = area.height() * (i + 1) / n;
            r = QRect(0, top, area.width(), bottom - top);
        } else {
            const int left = area.width() * i / n, right = area.width() * (i + 1) / n;
            r = QRect(left, 0, right - left, area.height());
        }
        sub->setGeometry(r);
    }
}

void Twnd_qv_Main::acTileHorExecute()
{
    TileChildren(true);
}

void Twnd_qv_Main::acTileVerExecute()
{
    TileChildren(false);
}

void Twnd_qv_Main::mmWindowsClick()
{
    const QList<QMdiSubWindow *> children = mdibg->FrameChildren();
    const bool any = !children.isEmpty();
    for (QAction *a : {acCascade, acTileHor, acTileVer})
        a->setEnabled(any);
    // The arrangement commands, then the list of child windows.
    mmWindows->clear();
    mmWindows->addAction(acCascade);
    mmWindows->addAction(acTileHor);
    mmWindows->addAction(acTileVer);
    if (!any)
        return;
    mmWindows->addSeparator();
    QMdiSubWindow *current = MdiArea->currentSubWindow();
    for (int i = 0; i < children.size(); ++i) {
        QMdiSubWindow *sub = children[i];
        QAction *item = mmWindows->addAction(
            (i < 9 ? QStringLiteral("&%1 ").arg(i + 1) : QString()) + sub->windowTitle());
        item->setCheckable(true);
        item->setChecked(sub == current);
        connect(item, &QAction::triggered, this, [this, sub] {
            if (mdibg->FrameChildren().contains(sub)) {
                MdiArea->setActiveSubWindow(sub);
                if (sub->isMinimized())
                    sub->showNormal();
            }
        });
    }
}

void Twnd_qv_Main::File1Click()
{
    SetControls();
}

void Twnd_qv_Main::WinBarMenuPopup()
{
    TMDIChildForm *hot = HotChild();
    acTitle->setText(hot ? hot->windowTitle() : QStringLiteral("<none>"));
    for (QAction *a : {acTitle, acMinimize, acMaximize, acClose, acRestore})
        a->setEnabled(hot != nullptr);
    acMinAll->setEnabled(true);
    acCloseAll->setEnabled(true);
}

void Twnd_qv_Main::acTitleExecute()
{
    if (TMDIChildForm *hot = HotChild()) {
        if (QMdiSubWindow *sub = hot->SubWindow()) {
            MdiArea->setActiveSubWindow(sub);
            sub->raise();
        }
        hot->setFocus();
    }
}

void Twnd_qv_Main::acRestoreExecute()
{
    if (TMDIChildForm *hot = HotChild())
        hot->SetWindowState(Qt::WindowNoState);
}

void Twnd_qv_Main::acMinimizeExecute()
{
    if (TMDIChildForm *hot = HotChild())
        hot->SetWindowState(Qt::WindowMinimized);
}

void Twnd_qv_Main::acMaximizeExecute()
{
    if (TMDIChildForm *hot = HotChild())
        hot->SetWindowState(Qt::WindowMaximized);
}

void Twnd_qv_Main::acMinAllExecute()
{
    mdibg->MinimizeAll();
}

void Twnd_qv_Main::acCloseAllExecute()
{
    mdibg->CloseAll();
}

void Twnd_qv_Main::acCloseExecute()
{
    if (TMDIChildForm *hot = HotChild()) {
        if (QMdiSubWindow *sub = hot->SubWindow())
            sub->close();
        else
            hot->close();
    }
}

void Twnd_qv_Main::MDIChange(QObject *, TMDIAction AAction)
{
    const int count = int(mdibg->FrameChildren().size());
    const bool start = count == 0 || (AAction == mdiClose && count == 1);
    Panel->setVisible(start);
    if (start)
        Panel->raise();
    sb->setVisible(!start);
}

void Twnd_qv_Main::About1Click()
{
    TdlgAbout::ShowAbout(this, QStringLiteral("\nBased on Zentu QVT Component Suite."));
}

void Twnd_qv_Main::Image3Click()
{
    ShellOpen(QString::fromLatin1(MakerHomePage));
}

void Twnd_qv_Main::ImageClick()
{
    ShellOpen(QString::fromLatin1(MakerHomePage));
}
