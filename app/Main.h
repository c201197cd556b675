#pragma once
#include "app/controls/Zentu.Control.MDIButtonGroup.h"
#include <QMainWindow>
#include <QStringList>
#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QPushButton;
class QStatusBar;
class TClickLabel;
class TElidedLabel;
class Tmdi_qv_Viewer;

// The MDI main window: a window bar at the top, a start page while no viewer is open, one
// viewer per scan or opened history file, and a status bar while viewers are shown.
class Twnd_qv_Main : public QMainWindow {
    Q_OBJECT
public:
    // AArguments: the command line after the program name; its history files open at first show.
    explicit Twnd_qv_Main(const QStringList &AArguments = QStringList(), QWidget *AParent = nullptr);
    ~Twnd_qv_Main() override;

    using TFormClass = std::function<TMDIChildForm *()>;
    // Makes the viewers of OpenFile, OpenLocal and OpenProfile (tests give them their own data).
    using TViewerClass = std::function<Tmdi_qv_Viewer *()>;
    void SetViewerClass(const TViewerClass &AClass) { FViewerClass = AClass; }

    void OpenFile(const QStringList &AFiles);
    void OpenLocal();
    void OpenProfile(const QString &AFolder);
    TMDIChildForm *ShowChild(const TFormClass &AChild, const QString &ChildCaption, int ImageIdx, const QString &AHint);
    void SetControls();

    // The files named by a command line whose file names may have been split at blanks.
    // AUnfinished, when given, receives what never completed a name (the joined arguments).
    static QStringList JoinCommandLine(const QStringList &AArguments, QString *AUnfinished = nullptr);

    // Handlers.
    void FormCreate();
    void FormShow();
    void acOpenExecute();
    void acLocalExecute();
    void acProfileExecute();
    void acExportExecute();
    void acHistoryFolderExecute();
    void acRefreshExecute();
    void acCloseChildExecute();
    void acExitExecute();
    void acCascadeExecute();
    void acTileHorExecute();
    void acTileVerExecute();
    void mmWindowsClick();
    void File1Click();
    void WinBarMenuPopup();
    void acTitleExecute();
    void acRestoreExecute();
    void acMinimizeExecute();
    void acMaximizeExecute();
    void acMinAllExecute();
    void acCloseAllExecute();
    void acCloseExecute();
    void MDIChange(QObject *ASender, TMDIAction AAction);
    void About1Click();
    void Image3Click();
    void ImageClick();

    // The child of the window bar's hot button, or none.
    TMDIChildForm *HotChild() const;
    // The active child window, or none.
    TMDIChildForm *ActiveChild() const;
    QList<TMDIChildForm *> Children() const;

    QMdiArea *MdiArea;
    TMDIButtonGroup *mdibg;
    QWidget *Panel;
    QStatusBar *sb;
    QList<QLabel *> sbPanels;
    // sbPanels[3]: the active viewer's file, cut in the middle when long.
    TElidedLabel *sbPath;
    // What the active viewer shows of what it holds.
    QLabel *sbCount;
    QLabel *imgApp;
    QLabel *lMachine;
    QLabel *lSes;
    QLabel *imgUser;
    QLabel *lUser;
    QLabel *imgWin;
    QLabel *lWin;
    QLabel *lGettingStarted;
    QWidget *pContent;
    TClickLabel *Label1;
    TClickLabel *Label2;
    QPushButton *bScan;
    QPushButton *bBrowse;
    TClickLabel *imgBrowsers;
    QWidget *pBottom;
    QLabel *lProd;
    QLabel *lCopy;
    // Under the scan text: the file a scan appends to.
    QLabel *lSaveTo;
    TClickLabel *imgLogo;

    QMenu *File1;
    QMenu *mmWindows;
    QMenu *mmOptions;
    QAction *acEveryVisit;  // checkable, remembered in the settings
    QMenu *WinBarMenu;
    QAction *acOpen;
    QAction *acLocal;
    QAction *acProfile;
    QAction *acExport;
    QAction *acHistoryFolder;
    QAction *acCloseChild;
    QAction *acRefresh;
    QAction *acExit;
    QAction *acCascade;
    QAction *acTileHor;
    QAction *acTileVer;
    QAction *About1;
    QAction *acTitle;
    QAction *acRestore;
    QAction *acMinimize;
    QAction *acMaximize;
    QAction *acMinAll;
    QAction *acCloseAll;
    QAction *acClose;

    // The open dialog's settings.
    QString odInitialDir;
    static const char *const odFilter;

protected:
    void showEvent(QShowEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CreateWorkspace();
    void CreateStatusBar();
    void PlaceWindow();
    void CreateMenus();
    void CreateStartPage();
    void LayoutStartPage();
    void TileChildren(bool AHorizontal);
    void UpdateStatusPath();
    // Shows the names of AProblems in one error box, a paragraph each.
    void ReportOpenProblems(const QStringList &AProblems);
    void OpenWithViewer(const std::function<void(Tmdi_qv_Viewer *)> &AOpen, const QString &ACaption, const QString &AHint);
    Tmdi_qv_Viewer *NewViewer();
    // A command of a viewer (an open, a scan) runs from the construction of one to its end, the
    // boxes that report it included; a close asked for meanwhile is done at the end of the last.
    class TViewerCommand {
    public:
        explicit TViewerCommand(Twnd_qv_Main *AMain);
        ~TViewerCommand();
        TViewerCommand(const TViewerCommand &) = delete;
        TViewerCommand &operator=(const TViewerCommand &) = delete;

    private:
        Twnd_qv_Main *FMain;
    };
    // Runs AStep of AViewer with its failure shown while the viewer still counts as busy.
    void RunViewerStep(Tmdi_qv_Viewer *AViewer, const std::function<void()> &AStep);
    void CloseWhenIdle();
    QAction *NewAction(const QString &ACaption, const QString &AHint, int AImage, const std::function<void()> &AHandler,
                       bool AWindowImages = false);

    QStringList FArguments;
    bool FShown = false;
    // A close asked for while a viewer was busy: done once it is idle.
    bool FCloseWhenIdle = false;
    int FViewerCommands = 0;
    QString FUnfinishedArgument;
    TViewerClass FViewerClass;
};
