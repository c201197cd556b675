#pragma once
#include "app/controls/Zentu.Control.MDIButtonGroup.h"
#include "model/RecordExport.h"
#include "model/Zentu.QVT.Lib.Browser.h"
#include "support/DateRange.h"
#include "readers/common/ReadFailures.h"
#include <array>
#include <functional>
#include <vector>

class QAction;
class QComboBox;
class QDateEdit;
class QFormLayout;
class QLabel;
class QMenu;
class TTimelineStrip;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTimer;
class QTreeView;
class TQVT_Browsers;
class THistoryTreeModel;

// The window that shows one history collection: a tree of day rows and visits, newest first,
// a browser filter, a text search, the details of the selected visit and a button that opens it.
// Scans and file opens run on a worker thread while the busy window shows their progress.
class Tmdi_qv_Viewer : public TMDIChildForm {
    Q_OBJECT
public:
    // Shows the all-browsers aggregate, which the viewer creates and owns.
    explicit Tmdi_qv_Viewer(QWidget *AOwner = nullptr);
    // Shows AData instead (the viewer takes it over); an aggregate is shown as one.
    Tmdi_qv_Viewer(QWidget *AOwner, TQVT_Browser *AData);
    ~Tmdi_qv_Viewer() override;

    // While one lives the viewer is busy: a close waits for the end of the last one, and Idle
    // follows that end. Scans and opens hold one; a caller that reports their failure holds one
    // around the report too, so that a close asked for meanwhile comes after the box.
    class TWork {
    public:
        explicit TWork(Tmdi_qv_Viewer *AViewer);
        ~TWork();
        TWork(const TWork &) = delete;
        TWork &operator=(const TWork &) = delete;

    private:
        Tmdi_qv_Viewer *FViewer;
    };

    void OpenFile(const QString &AFilename);
    void OpenLocal();
    void RefreshData();
    // Scans a user folder copied from another disk (a Windows profile, a macOS or a Linux home)
    // instead of this user's folders.
    void OpenProfile(const QString &AFolder);

    QString Filename() const { return FFilename; }
    TQVT_Browser *Data() const { return FData; }
    TQVT_Browsers *Browsers() const { return FBrowsers; }
    THistoryTreeModel *Model() const { return FModel; }
    bool Busy() const { return FWork > 0; }

    // The per-machine, per-user history file that a local scan appends to.
    static QString LocalHistoryFileName();
    // The history file of a scanned profile folder.
    static QString ProfileHistoryFileName(const QString &AFolder);

    // Export of what the tree shows (a page newest first, as the tree; a listing oldest first),
    // headed with what it holds; the reason when it fails, else empty. Virtual for the viewers a
    // test gives the main window.
    virtual QString ExportShown(const QString &AFilename, TExportFormat AFormat) const;
    // The records the tree shows, newest first, as record indexes.
    std::vector<int> ShownRecords() const;
    // Selects the newest shown visit whose day lies in [AFirstDay, AFirstDay + ADays).
    bool SelectDays(int64_t AFirstDay, int ADays);
    // The date range in force: the choice in cbDates, with eFrom and eTo for "Custom range".
    TDateRange DateRange() const;
    // The records shown, and all records held.
    int ShownCount() const;
    int TotalCount() const;
    // What narrows the view: the search, the browser, the dates ("search \"x\"", "Google Chrome").
    QStringList ShownConditions() const;
    // Shows the days from AFirstDay to ALastDay, both included, as the custom range.
    void SetDayRange(int64_t AFirstDay, int64_t ALastDay);
    // Keeps the column widths and the details' height for the next viewer.
    void SaveSizes() const;
    // True once a scan's records could not be saved: the caption then says "(not saved)".
    bool NotSaved() const { return FNotSaved; }

    void FillFilter();
    void BuildTree();
    void cmSearch();
    void cbFilterChange();
    void TreeChange();
    void cmOpen();
    void cmCopyAddress();
    void cmCopyTitle();
    void cbDatesChange();
    // Ctrl+Page Up collapses every day, Ctrl+Page Down expands them.
    void TreeKeyUp(int AKey, Qt::KeyboardModifiers AModifiers);
    void eSearchKeyUp(int AKey, Qt::KeyboardModifiers AModifiers);

    QLabel *imgApp;
    QComboBox *eSearch;
    QPushButton *bSearch;
    QComboBox *cbFilter;
    // "All dates", "Last 7 days", "Last 30 days", "Custom range" (eFrom to eTo, both included).
    QComboBox *cbDates;
    QDateEdit *eFrom;
    QDateEdit *eTo;
    // A change of eFrom or eTo is applied once they have rested this long: typing or spinning
    // through a date rebuilds the tree once, not at every step.
    QTimer *DateTimer;
    static constexpr int DateDelayMs = 250;
    TTimelineStrip *Timeline;
    QTreeView *Tree;
    QMenu *TreeMenu;
    // The details panel: one labelled line per field, in this order.
    QFormLayout *DetailLines;
    QLabel *imgBrowser;
    QLineEdit *eBrowser;
    QLineEdit *eTitle;
    QLineEdit *eURL;
    QLineEdit *eTS;
    QLineEdit *eVC;
    QLabel *lProfile;  // "Profile: Work" for a record read from a named browser profile
    QPushButton *bOpen;
    QWidget *Details;
    QScrollArea *DetailsScroll;
    QSplitter *Split;
    // In the tree's place when it shows nothing: why.
    QLabel *lEmpty;
    // Over the tree's top: the day of the visits there once the day's own row has scrolled off.
    QLabel *lDayHeader;
    QAction *acTreeOpen;
    QAction *acTreeCopyAddress;
    QAction *acTreeCopyTitle;

Q_SIGNALS:
    // A scan or an open has ended, whichever way, and the boxes that report it have been seen.
    void Idle();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;

private:
    using TBrowserCounts = std::array<int, BrowserIDCount + 1>;
    void FormCreate();
    void CreateTopBar();
    void CreateTree();
    void CreateDetails();
    void LayOutWidgets();
    void ConnectSignals();
    void RestoreSizes();
    void SizeDetails();
    void SetFilterCounts(const TBrowserCounts &ACounts);
    void UpdateEmptyNote();
    void UpdateDayHeader();
    void PlaceTreeNotes();
    void FormClose(QObject *ASender, TCloseAction &AAction);
    void ReportFailures(const TReadFailures &AFailures);
    void ReportLoadProblems();
    void Scan(const QString &AProfileFolder, const QString &AFilename);
    int BrowserCount(TBrowserID ABrowser) const;
    // Runs AWork on a worker thread while this thread goes on serving events; its failure is
    // thrown here. The tree is emptied first: the list changes under it.
    void RunInBackground(const std::function<void()> &AWork);
    void FitColumns();
    void ClearDetails();
    void UpdateCaption();
    void ShowTreeMenu(const QPoint &APos);
    void EndWork();

    TQVT_Browser *FData = nullptr;
    TQVT_Browsers *FBrowsers = nullptr;
    THistoryTreeModel *FModel = nullptr;
    QString FFilename;
    int FWork = 0;
    // A close asked for while busy: done once the work ends.
    bool FCloseWhenIdle = false;
    bool FFilling = false;
    bool FNotSaved = false;
    // The custom range's days were set, by the user or from the records.
    bool FRangeSeeded = false;
    // The details' height was given to the splitter; the height saved by an earlier viewer.
    bool FSized = false;
    int FDetailsHeight = 0;
};
