#include "app/Viewer.h"
#include "platform/MappedMemory.h"
#include "model/RecordInstant.h"
#include "app/AppImages.h"
#include "app/HistoryTreeModel.h"
#include "app/LocaleFormats.h"
#include "app/ErrorDialogs.h"
#include "app/FileChangeBar.h"
#include "app/ProgSplash.h"
#include "app/ScanSettings.h"
#include "app/ShellOpen.h"
#include "app/TimelineStrip.h"
#include "app/WaitCursor.h"
#include "readers/Zentu.QVT.Component.Browsers.h"
#include "platform/Errors.h"
#include "platform/NativeNames.h"
#include "readers/common/Zentu_SqLite3Api.h"
#include "support/HistoryLocation.h"
#include "support/SystemInfo.h"
#include "model/HistoryFileCheck.h"
#include "model/TimelineBins.h"
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QScrollBar>
#include "app/WindowSettings.h"
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QClipboard>
#include <QDateEdit>
#include <QFormLayout>
#include <QMenu>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <exception>
#include <stdexcept>

namespace {
// Only web addresses go to the system's handler: a history file from elsewhere must not be
// able to start local programs through file: or custom schemes.
void OpenWebUrl(const QString &AURL)
{
    const QUrl url(AURL, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp")))
        return;
    ShellOpen(url.toString());
}

// Hides the busy window (and gives its cursor back) whichever way a step ends.
struct TBusyGuard {
    TBusyGuard() { ShowSplash(); }
    ~TBusyGuard() { HideSplash(); }
};

QLineEdit *DetailEdit(QWidget *AParent, bool ABold = false)
{
    auto *edit = new QLineEdit(AParent);
    edit->setReadOnly(true);
    // Selectable with the mouse, but no stop of Tab: a frameless edit shows no focus.
    edit->setFocusPolicy(Qt::ClickFocus);
    edit->setFrame(false);
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, AParent->palette().color(QPalette::Window));
    edit->setPalette(p);
    if (ABold) {
        QFont f = edit->font();
        f.setBold(true);
        edit->setFont(f);
    }
    return edit;
}

void SetTextColor(QWidget *AWidget, const QColor &AColor)
{
    QPalette p = AWidget->palette();
    p.setColor(QPalette::WindowText, AColor);
    AWidget->setPalette(p);
}

// A text that starts a sentence.
QString Capitalized(const QString &AText)
{
    return AText.isEmpty() ? AText : AText.left(1).toUpper() + AText.mid(1);
}

QLabel *DetailLabel(QWidget *AParent, const QString &AText)
{
    auto *label = new QLabel(AText, AParent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QString Progress(TBrowserID ABrowser, int ARecords)
{
    if (ABrowser == bidNone)
        return QStringLiteral("Merging %1 records...").arg(ARecords);
    return QStringLiteral("Reading %1... %2 records so far").arg(BrowserNames[ABrowser]).arg(ARecords);
}
} // namespace

Tmdi_qv_Viewer::Tmdi_qv_Viewer(QWidget *AOwner) : TMDIChildForm(AOwner)
{
    FormCreate();
    // The library beside the program, named like it; the aggregate's own setting stays empty.
    const QFileInfo program(QCoreApplication::applicationFilePath());
    LoadSQLiteLibrary(program.path() + QLatin1Char('/') + program.completeBaseName() + QStringLiteral(".dll"));
    FBrowsers = new TQVT_Browsers(this);
    FData = FBrowsers;
    FModel->SetSource(FData);
}

Tmdi_qv_Viewer::Tmdi_qv_Viewer(QWidget *AOwner, TQVT_Browser *AData) : TMDIChildForm(AOwner)
{
    FormCreate();
    FData = AData;
    FBrowsers = dynamic_cast<TQVT_Browsers *>(AData);
    if (FData)
        FData->setParent(this);
    FModel->SetSource(FData);
}

Tmdi_qv_Viewer::~Tmdi_qv_Viewer()
{
    // The tree asks its model while it goes; the model must not outlive the records it shows.
    FModel->SetSource(nullptr);
    // A tree hidden as the window goes moves its scroll bar: the viewer is no longer there to
    // follow it.
    Tree->verticalScrollBar()->disconnect(this);
    Tree->disconnect(this);
}

void Tmdi_qv_Viewer::FormCreate()
{
    QFont base(QStringLiteral("Tahoma"));
    base.setPointSize(8);
    setFont(base);
    resize(711, 550);
    SetOnClose([this](QObject *ASender, TCloseAction &AAction) { FormClose(ASender, AAction); });
    CreateTopBar();
    Timeline = new TTimelineStrip(this);
    CreateTree();
    CreateDetails();
    LayOutWidgets();
    ConnectSignals();
    RestoreSizes();
}

// Top bar: icon, search box and button, date range and browser filter on the right.
void Tmdi_qv_Viewer::CreateTopBar()
{
    imgApp = new QLabel(this);
    imgApp->setFixedSize(32, 32);
    imgApp->setPixmap(AppIcon().pixmap(32, 32));
    eSearch = new QComboBox(this);
    eSearch->setEditable(true);
    eSearch->setInsertPolicy(QComboBox::NoInsert);
    // 347 wide while there is room; a narrow window gives the box up first.
    eSearch->setMinimumWidth(100);
    eSearch->setMaximumWidth(347);
    eSearch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    eSearch->setDuplicatesEnabled(true);
    // The box's own completer fills in the rest of an earlier search as one types, and Enter
    // then searches for that: earlier searches are offered in a list instead, and what is
    // typed stays as typed until one of them is picked.
    auto *completer = new QCompleter(eSearch->model(), eSearch);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    // Same letter case only: a text equal but for case would be put in place of the one typed.
    completer->setCaseSensitivity(Qt::CaseSensitive);
    completer->setFilterMode(Qt::MatchContains);
    eSearch->setCompleter(completer);
    // The box hands its key releases to its line edit directly, past any filter there; a
    // release that starts in the line edit comes up to the box too.
    eSearch->installEventFilter(this);
    bSearch = new QPushButton(QStringLiteral("Search"), this);
    bSearch->setCursor(Qt::PointingHandCursor);
    bSearch->setAutoDefault(false);
    cbDates = new QComboBox(this);
    cbDates->addItems({QStringLiteral("All dates"), QStringLiteral("Last 7 days"), QStringLiteral("Last 30 days"),
                       QStringLiteral("Custom range")});
    cbDates->setToolTip(QStringLiteral("Date range"));
    cbDates->setCursor(Qt::PointingHandCursor);
    cbDates->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    eFrom = new QDateEdit(this);
    eTo = new QDateEdit(this);
    for (QDateEdit *edit : {eFrom, eTo}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(ShortDatePattern());
        edit->setDate(QDate::currentDate());
        edit->setVisible(false);
    }
    DateTimer = new QTimer(this);
    DateTimer->setSingleShot(true);
    DateTimer->setInterval(DateDelayMs);
    eFrom->setToolTip(QStringLiteral("First day shown"));
    eTo->setToolTip(QStringLiteral("Last day shown"));
    cbFilter = new QComboBox(this);
    cbFilter->setFixedWidth(200);
    cbFilter->setMaxVisibleItems(15);
    cbFilter->setToolTip(QStringLiteral("Browser filter"));
    cbFilter->setCursor(Qt::PointingHandCursor);
}

// The tree: triangles at every level, whole-row single selection, 20-pixel rows. Its header
// lets the columns be resized; the text column takes what the timestamps leave.
void Tmdi_qv_Viewer::CreateTree()
{
    Tree = new QTreeView(this);
    FModel = new THistoryTreeModel(this);
    Tree->setModel(FModel);
    Tree->setItemDelegate(new THistoryTreeDelegate(Tree));
    Tree->setHeaderHidden(false);
    Tree->header()->setSectionsMovable(true);
    Tree->header()->setStretchLastSection(true);
    Tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    Tree->setUniformRowHeights(true);
    Tree->setRootIsDecorated(true);
    Tree->setItemsExpandable(true);
    Tree->setAllColumnsShowFocus(true);
    Tree->setSelectionMode(QAbstractItemView::SingleSelection);
    Tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    Tree->setIconSize(QSize(16, 16));
    Tree->setAnimated(false);
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree->setTextElideMode(Qt::ElideRight);
    Tree->installEventFilter(this);
    Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Four rows stay in sight however small a tiled window gets.
    Tree->setMinimumHeight(4 * 20 + Tree->header()->sizeHint().height() + 4);
    FitColumns();

    // In the tree's place when nothing is shown: why.
    lEmpty = new QLabel(Tree->viewport());
    lEmpty->setAlignment(Qt::AlignCenter);
    lEmpty->setWordWrap(true);
    SetTextColor(lEmpty, QColor(0x50, 0x50, 0x50));
    lEmpty->setAttribute(Qt::WA_TransparentForMouseEvents);
    lEmpty->hide();
    // The day of the visits at the top, once its own row has scrolled away.
    lDayHeader = new QLabel(Tree->viewport());
    lDayHeader->setAutoFillBackground(true);
    QPalette headerPalette = lDayHeader->palette();
    headerPalette.setColor(QPalette::Window, QColor(0xEE, 0xF3, 0xFA));
    headerPalette.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    lDayHeader->setPalette(headerPalette);
    QFont headerFont = lDayHeader->font();
    headerFont.setBold(true);
    lDayHeader->setFont(headerFont);
    lDayHeader->setContentsMargins(Tree->indentation() + 4, 0, 0, 0);
    lDayHeader->setAttribute(Qt::WA_TransparentForMouseEvents);
    lDayHeader->hide();

    TreeMenu = new QMenu(this);
    acTreeOpen = TreeMenu->addAction(QStringLiteral("&Open"), this, [this] { cmOpen(); });
    TreeMenu->setDefaultAction(acTreeOpen);
    acTreeCopyAddress = TreeMenu->addAction(QStringLiteral("Copy &Address"), this, [this] { cmCopyAddress(); });
    acTreeCopyAddress->setShortcut(QKeySequence::Copy);
    acTreeCopyTitle = TreeMenu->addAction(QStringLiteral("Copy &Title"), this, [this] { cmCopyTitle(); });
    auto *copy = new QShortcut(QKeySequence::Copy, Tree, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, [this] { cmCopyAddress(); });
}

// Details of the selected visit, one labelled line each; the browser's line also names the
// profile, so that a profile adds no line.
void Tmdi_qv_Viewer::CreateDetails()
{
    Details = new QWidget(this);
    auto *detailsLayout = new QHBoxLayout(Details);
    detailsLayout->setContentsMargins(8, 6, 8, 6);
    detailsLayout->setSpacing(6);
    imgBrowser = new QLabel(Details);
    imgBrowser->setFixedSize(32, 32);
    imgBrowser->setAlignment(Qt::AlignCenter);
    detailsLayout->addWidget(imgBrowser, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *browserLine = new QHBoxLayout;
    browserLine->setSpacing(12);
    eBrowser = DetailEdit(Details, true);
    // As wide as the longest browser name, so that the profile stands right after it.
    const QFontMetrics boldMetrics(eBrowser->font());
    int widest = 0;
    for (int i = 0; i < BrowserIDCount; ++i)
        widest = qMax(widest, boldMetrics.horizontalAdvance(BrowserNames[TBrowserID(i)]));
    eBrowser->setFixedWidth(widest + 12);
    browserLine->addWidget(eBrowser, 0);
    // "Profile: Work", only for a record read from a browser profile that has a name.
    lProfile = new QLabel(Details);
    lProfile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lProfile->setVisible(false);
    browserLine->addWidget(lProfile, 0);
    browserLine->addStretch(1);
    lines->addLayout(browserLine);
    DetailLines = new QFormLayout;
    DetailLines->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    DetailLines->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    DetailLines->setRowWrapPolicy(QFormLayout::DontWrapRows);
    DetailLines->setHorizontalSpacing(6);
    DetailLines->setVerticalSpacing(0);
    eTitle = DetailEdit(Details);
    eURL = DetailEdit(Details);
    eTS = DetailEdit(Details);
    eVC = DetailEdit(Details);
    DetailLines->addRow(DetailLabel(Details, QStringLiteral("Title:")), eTitle);
    DetailLines->addRow(DetailLabel(Details, QStringLiteral("URL:")), eURL);
    DetailLines->addRow(DetailLabel(Details, QStringLiteral("Visited:")), eTS);
    DetailLines->addRow(DetailLabel(Details, QStringLiteral("Visit count:")), eVC);
    lines->addLayout(DetailLines);
    detailsLayout->addLayout(lines, 1);
    bOpen = new QPushButton(QStringLiteral("Open"), Details);
    bOpen->setCursor(Qt::PointingHandCursor);
    bOpen->setEnabled(false);
    bOpen->setAutoDefault(false);
    detailsLayout->addWidget(bOpen, 0, Qt::AlignBottom);
}

void Tmdi_qv_Viewer::LayOutWidgets()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *top = new QFrame(this);
    top->setFixedHeight(39);
    top->setFrameShape(QFrame::NoFrame);
    auto *topLine = new QFrame(this);
    topLine->setFrameShape(QFrame::HLine);
    topLine->setFrameShadow(QFrame::Plain);
    topLine->setFixedHeight(1);
    SetTextColor(topLine, QColor(0xA0, 0xA0, 0xA4));
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(4, 3, 6, 3);
    topLayout->setSpacing(6);
    for (QWidget *w : std::initializer_list<QWidget *>{imgApp, eSearch, bSearch, cbDates, eFrom, eTo, cbFilter})
        w->setParent(top);
    topLayout->addWidget(imgApp);
    topLayout->addWidget(eSearch, 1);
    topLayout->addWidget(bSearch);
    topLayout->addStretch(0);
    topLayout->addWidget(cbDates);
    topLayout->addWidget(eFrom);
    topLayout->addWidget(eTo);
    topLayout->addWidget(cbFilter);
    layout->addWidget(topLine);
    layout->addWidget(top);
    layout->addWidget(Timeline);

    // The panel scrolls only in a window too low for it, never beside a tree that has room.
    DetailsScroll = new QScrollArea(this);
    DetailsScroll->setWidget(Details);
    DetailsScroll->setWidgetResizable(true);
    DetailsScroll->setFrameShape(QFrame::NoFrame);
    DetailsScroll->setFocusPolicy(Qt::NoFocus);
    DetailsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DetailsScroll->setMinimumHeight(48);

    Split = new QSplitter(Qt::Vertical, this);
    Split->setChildrenCollapsible(false);
    Split->addWidget(Tree);
    Split->addWidget(DetailsScroll);
    Split->setStretchFactor(0, 1);
    Split->setStretchFactor(1, 0);
    layout->addWidget(Split, 1);
}

void Tmdi_qv_Viewer::ConnectSignals()
{
    connect(bSearch, &QPushButton::clicked, this, [this] {
        cmSearch();
        Tree->setFocus();
    });
    connect(cbFilter, &QComboBox::currentIndexChanged, this, [this] {
        if (!FFilling)
            cbFilterChange();
    });
    connect(cbDates, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { cbDatesChange(); }); });
    for (QDateEdit *edit : {eFrom, eTo})
        connect(edit, &QDateEdit::dateChanged, this, [this] {
            FRangeSeeded = true;
            if (cbDates->currentIndex() == 3)
                DateTimer->start();
        });
    connect(DateTimer, &QTimer::timeout, this, [this] {
        // A scan's worker is changing the records; the tree it builds at its end takes these dates.
        if (!Busy())
            Guarded([this] { cbDatesChange(); });
    });
    connect(Tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { TreeChange(); });
    connect(Tree, &QTreeView::doubleClicked, this, [this](const QModelIndex &AIndex) {
        if (!FModel->IsDayRow(AIndex))
            cmOpen();
    });
    connect(Tree, &QTreeView::customContextMenuRequested, this, [this](const QPoint &APos) { ShowTreeMenu(APos); });
    connect(Tree->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { UpdateDayHeader(); });
    connect(Tree, &QTreeView::expanded, this, [this] { UpdateDayHeader(); });
    connect(Tree, &QTreeView::collapsed, this, [this] { UpdateDayHeader(); });
    connect(bOpen, &QPushButton::clicked, this, [this] { cmOpen(); });
    auto *find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        eSearch->setFocus(Qt::ShortcutFocusReason);
        eSearch->lineEdit()->selectAll();
    });
    Timeline->SetOnBinClicked([this](const TTimelineBin &ABin) { SelectDays(ABin.FirstDay, ABin.Days); });
    Timeline->SetOnRangeChosen([this](int64_t AFirstDay, int64_t ALastDay) { SetDayRange(AFirstDay, ALastDay); });
    Timeline->SetOnRangeCleared([this] {
        if (cbDates->currentIndex() != 0)
            cbDates->setCurrentIndex(0);
    });
}

void Tmdi_qv_Viewer::RestoreSizes()
{
    const QList<int> widths = ViewerColumnWidths();
    if (!widths.isEmpty())
        Tree->setColumnWidth(0, qMax(widths.first(), 40));
    FDetailsHeight = ViewerDetailsHeight();
}

void Tmdi_qv_Viewer::SaveSizes() const
{
    SetViewerColumnWidths({Tree->columnWidth(0)});
    if (Split->sizes().size() == 2)
        SetViewerDetailsHeight(Split->sizes().at(1));
}

void Tmdi_qv_Viewer::showEvent(QShowEvent *AEvent)
{
    TMDIChildForm::showEvent(AEvent);
    SizeDetails();
}

void Tmdi_qv_Viewer::SizeDetails()
{
    if (FSized || !isVisible() || Split->height() < Tree->minimumHeight() + DetailsScroll->minimumHeight())
        return;
    FSized = true;
    // The details get their whole height (or what was saved), the tree the rest.
    const int total = Split->height();
    const int wanted = FDetailsHeight > 0 ? FDetailsHeight : Details->sizeHint().height();
    const int details = qBound(DetailsScroll->minimumHeight(), wanted, qMax(DetailsScroll->minimumHeight(), total - Tree->minimumHeight()));
    Split->setSizes({qMax(1, total - details), details});
}

void Tmdi_qv_Viewer::resizeEvent(QResizeEvent *AEvent)
{
    TMDIChildForm::resizeEvent(AEvent);
    // A low window (three tiled one above another) gives the strip's height to the tree.
    Timeline->setVisible(height() >= 380);
    SizeDetails();
    PlaceTreeNotes();
}

void Tmdi_qv_Viewer::FitColumns()
{
    // The widest day text of a year in the font in use, past the tree's indentation and the
    // triangle; a time of day is far narrower.
    const QFontMetrics metrics(Tree->font());
    int widest = 0;
    TDateTime day = 0;
    TryEncodeDateTime(2024, 1, 1, 0, 0, 0, 0, day);
    for (int i = 0; i < 366; ++i)
        widest = qMax(widest, metrics.horizontalAdvance(FormatDayText(day + i)));
    widest = qMax(widest, metrics.horizontalAdvance(FormatLongTime(day + 0.99)) + Tree->indentation());
    Tree->setColumnWidth(0, qMax(200, widest + Tree->indentation() + 24));
}

void Tmdi_qv_Viewer::FormClose(QObject *, TCloseAction &AAction)
{
    // A worker is still using the records, or the work's boxes are still to be seen: the window
    // stays until it is done, then closes.
    AAction = Busy() ? caNone : caFree;
    if (AAction == caFree)
        SaveSizes();
    if (Busy())
        FCloseWhenIdle = true;
}

Tmdi_qv_Viewer::TWork::TWork(Tmdi_qv_Viewer *AViewer) : FViewer(AViewer)
{
    ++FViewer->FWork;
}

Tmdi_qv_Viewer::TWork::~TWork()
{
    FViewer->EndWork();
}

void Tmdi_qv_Viewer::EndWork()
{
    if (--FWork > 0)
        return;
    Q_EMIT Idle();
    if (!FCloseWhenIdle)
        return;
    FCloseWhenIdle = false;
    if (QMdiSubWindow *sub = SubWindow())
        sub->close();
    else
        close();
}

QString Tmdi_qv_Viewer::LocalHistoryFileName()
{
    return HistoryFileName(MachineName, UserName);
}

QString Tmdi_qv_Viewer::ProfileHistoryFileName(const QString &AFolder)
{
    return ::ProfileHistoryFileName(MachineName, AFolder);
}

void Tmdi_qv_Viewer::RunInBackground(const std::function<void()> &AWork)
{
    FModel->Clear();
    std::exception_ptr failure;
    QEventLoop loop;
    QThread *worker = QThread::create([&AWork, &failure] {
        try {
            AWork();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    // A read's threads freed far more than the window keeps (their buffers, the sort's arrays):
    // it goes back to the system before the tree is built, not held for the window's life.
    ReturnFreedMemory();
    if (failure)
        std::rethrow_exception(failure);
}

void Tmdi_qv_Viewer::OpenFile(const QString &AFilename)
{
    TWork work(this);
    // The busy window stays on top of everything: it goes before a box is shown.
    std::optional<TBusyGuard> busy(std::in_place);
    FFilename = AFilename;
    SetSplashProgress(QStringLiteral("Reading %1").arg(QFileInfo(AFilename).fileName()));
    const bool checked = FBrowsers != nullptr;
    RunInBackground([this, checked] {
        // The storage load reads nothing, silently, from a file it cannot open; the reason is
        // asked first, so that the user is told it.
        if (checked)
            if (const QString problem = HistoryFileOpenProblem(FFilename); !problem.isEmpty())
                throw std::runtime_error(problem.toStdString());
        bool readHeader = true;
        FData->LoadFromStorage(FFilename, readHeader, ZDecodeStream);
    });
    FillFilter();
    BuildTree();
    TFileChangeBar::Watch(this, FFilename, [this] { Guarded([this] { OpenFile(FFilename); }); });
    busy.reset();
    ReportLoadProblems();
}

void Tmdi_qv_Viewer::OpenLocal()
{
    RefreshData();
}

void Tmdi_qv_Viewer::RefreshData()
{
    if (!FData->LiveData())
        return;
    const QString folder = FBrowsers ? FBrowsers->ProfileFolder() : QString();
    Scan(folder, folder.isEmpty() ? LocalHistoryFileName() : ProfileHistoryFileName(folder));
}

void Tmdi_qv_Viewer::OpenProfile(const QString &AFolder)
{
    if (!FData->LiveData())
        return;
    if (FBrowsers)
        FBrowsers->SetProfileFolder(AFolder);
    Scan(AFolder, ProfileHistoryFileName(AFolder));
}

void Tmdi_qv_Viewer::Scan(const QString &AProfileFolder, const QString &AFilename)
{
    TWork work(this);
    std::optional<TBusyGuard> busy(std::in_place);
    eSearch->setEditText(QString());
    FFilename = AFilename;
    SetSplashProgress(AProfileFolder.isEmpty() ? QStringLiteral("Looking for browsers...")
                                               : QStringLiteral("Looking for browsers in %1...").arg(AProfileFolder));
    // The aggregate names each browser as its reading starts; the count follows the records as
    // they are added, so that a reader of a million visits is seen to move.
    auto reading = std::make_shared<std::atomic<int>>(int(bidNone) - 1);
    const int64_t addedBefore = TQVT_Browser::RecordsAdded();
    QTimer counter;
    counter.setInterval(250);
    connect(&counter, &QTimer::timeout, this, [reading, addedBefore] {
        const int browser = reading->load();
        if (browser >= 0 && browser < BrowserIDCount)
            SetSplashProgress(Progress(TBrowserID(browser), int(TQVT_Browser::RecordsAdded() - addedBefore)));
    });
    if (FBrowsers) {
        // Progress arrives on the worker thread; the busy window lives on this one.
        FBrowsers->SetOnProgress([reading](TBrowserID ABrowser, int ARecords) {
            reading->store(int(ABrowser));
            const QString text = Progress(ABrowser, ARecords);
            QMetaObject::invokeMethod(qApp, [text] { SetSplashProgress(text); }, Qt::QueuedConnection);
        });
        counter.start();
        FBrowsers->SetEveryVisit(EveryVisitSetting());
        FBrowsers->SetAppendTarget(FFilename);
    }
    const QString name = QFileInfo(AFilename).fileName();
    FNotSaved = false;
    QString saveFailure;
    RunInBackground([this, name, &saveFailure] {
        FData->RefreshData();
        const QString text = QStringLiteral("Saving %1 records to %2...").arg(FData->RecordCount()).arg(name);
        QMetaObject::invokeMethod(qApp, [text] { SetSplashProgress(text); }, Qt::QueuedConnection);
        bool writeHeader = true;
        try {
            FData->AppendToStorage(FFilename, writeHeader, 1, QString(), ZCodeStream, ZDecodeStream);
        } catch (const EAbort &) {
            throw;
        } catch (...) {
            // The storage layer's text ("Access Denied.") does not say which file it was. What
            // was read is still shown; the failure is reported once the tree is built.
            saveFailure = QStringLiteral("Cannot write file %1.\n%2")
                              .arg(QDir::toNativeSeparators(FFilename), ExceptionText(std::current_exception()));
        }
    });
    counter.stop();
    if (FBrowsers)
        FBrowsers->SetOnProgress(nullptr);
    FNotSaved = !saveFailure.isEmpty();
    FillFilter();
    BuildTree();
    busy.reset();
    if (FBrowsers)
        ReportFailures(FBrowsers->Failures());
    if (FNotSaved)
        throw std::runtime_error(saveFailure.toStdString());
}

// One box after the scan for every source that could not be read; the rest is shown.
void Tmdi_qv_Viewer::ReportFailures(const TReadFailures &AFailures)
{
    if (AFailures.isEmpty())
        return;
    QStringList lines;
    for (const TReadFailure &failure : AFailures)
        lines << QStringLiteral("%1: %2%3").arg(BrowserNames[failure.Browser],
                                                 failure.File.isEmpty() ? QString() : QDir::toNativeSeparators(DisplayPath(failure.File)) + QLatin1String(": "),
                                                 DisplayText(failure.Reason));
    ShowMessageDialog(QStringLiteral("Warning"),
                      QStringLiteral("Some sources could not be read; everything else was read.\n\n%1")
                          .arg(lines.join(QLatin1Char('\n'))),
                      mtWarning, QMessageBox::Ok, QMessageBox::Ok, {});
}

// A history file with a damaged browser stream opens with what precedes the damage; one box says
// which streams those are.
void Tmdi_qv_Viewer::ReportLoadProblems()
{
    const QList<TQVT_Browser *> parts = FBrowsers ? FBrowsers->Members() : QList<TQVT_Browser *>{FData};
    QStringList lines;
    for (const TQVT_Browser *part : parts)
        if (!part->LoadProblem().isEmpty())
            lines << Capitalized(DisplayText(part->LoadProblem()));
    if (lines.isEmpty())
        return;
    ShowMessageDialog(QStringLiteral("Warning"),
                      QStringLiteral("Some of %1 could not be read; what could be read is shown.\n\n%2")
                          .arg(QDir::toNativeSeparators(DisplayPath(FFilename)), lines.join(QLatin1Char('\n'))),
                      mtWarning, QMessageBox::Ok, QMessageBox::Ok, {});
}

int Tmdi_qv_Viewer::BrowserCount(TBrowserID ABrowser) const
{
    if (FBrowsers)
        return FBrowsers->GetBRC(ABrowser);
    int count = 0;
    for (int i = 0; i < FData->RecordCount(); ++i)
        if (FData->RecordAt(i).Browser == ABrowser)
            ++count;
    return count;
}

void Tmdi_qv_Viewer::FillFilter()
{
    FFilling = true;
    const int selected = cbFilter->currentIndex();
    cbFilter->clear();
    cbFilter->addItem(QString());
    for (int i = 0; i < BrowserIDCount; ++i)
        cbFilter->addItem(BrowserImages16().Icon(i), QString());
    cbFilter->setCurrentIndex(selected < 0 ? 0 : selected);
    FFilling = false;
    TBrowserCounts counts{};
    const bool searching = !eSearch->currentText().trimmed().isEmpty();
    const TDateRange range = DateRange();
    for (int i = 0; i < FData->RecordCount(); ++i) {
        const TURLRecord &r = FData->RecordAt(i);
        if ((!searching || r._Marked) && range.Contains(LastInstant(r)))
            ++counts[size_t(r.Browser >= 0 && r.Browser < BrowserIDCount ? r.Browser + 1 : 0)];
    }
    SetFilterCounts(counts);
}

// The counts are of the records the search and the date range let through, whatever browser
// is chosen; with neither, those of the component.
void Tmdi_qv_Viewer::SetFilterCounts(const TBrowserCounts &ACounts)
{
    const bool all = eSearch->currentText().trimmed().isEmpty() && DateRange().IsAll();
    int total = 0;
    for (int count : ACounts)
        total += count;
    cbFilter->setItemText(0, QStringLiteral("<All Browsers> (%1)").arg(all ? FData->RecordCount() : total));
    for (int i = 0; i < BrowserIDCount && i + 1 < cbFilter->count(); ++i) {
        const TBrowserID id = TBrowserID(i);
        const int count = all ? BrowserCount(id) : ACounts[size_t(i) + 1];
        cbFilter->setItemText(i + 1, QStringLiteral("%1 (%2)").arg(BrowserNames[id]).arg(count));
    }
    // The list is as wide as its longest entry, past the icon, the margins and a scroll bar.
    const QFontMetrics metrics(cbFilter->view()->font());
    int widest = 0;
    for (int i = 0; i < cbFilter->count(); ++i)
        widest = qMax(widest, metrics.horizontalAdvance(cbFilter->itemText(i)));
    cbFilter->view()->setMinimumWidth(widest + 16 + 40 + cbFilter->view()->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

TDateRange Tmdi_qv_Viewer::DateRange() const
{
    switch (cbDates->currentIndex()) {
    case 1:
    case 2: {
        // Up to now: a visit dated in the future is not one of the last days.
        const TDateTime now = NowLocal();
        TDateRange range = TDateRange::LastDays(cbDates->currentIndex() == 1 ? 7 : 30, now);
        range.HasUntil = true;
        range.Until = now + 1.0 / 86400;
        return range;
    }
    case 3: {
        TDateTime from = 0, to = 0;
        const QDate a = eFrom->date(), b = eTo->date();
        TryEncodeDateTime(a.year(), a.month(), a.day(), 0, 0, 0, 0, from);
        TryEncodeDateTime(b.year(), b.month(), b.day(), 0, 0, 0, 0, to);
        return TDateRange::Days(from, to);
    }
    default: return TDateRange();
    }
}

void Tmdi_qv_Viewer::cbDatesChange()
{
    TWaitCursor cursor;
    // What the day boxes hold now is applied here; a change still waiting has nothing left to do.
    DateTimer->stop();
    const bool custom = cbDates->currentIndex() == 3;
    if (custom && !FRangeSeeded && FData->RecordCount() > 0) {
        // A first custom range spans the records held, not an empty today.
        FRangeSeeded = true;
        auto dayOf = [](TDateTime AValue) {
            const TSystemTime st = DecodeDateTime(AValue);
            return QDate(st.wYear, st.wMonth, st.wDay);
        };
        const QSignalBlocker blockFrom(eFrom), blockTo(eTo);
        eFrom->setDate(dayOf(FData->RecordAt(0).LastVisited));
        eTo->setDate(dayOf(FData->RecordAt(FData->RecordCount() - 1).LastVisited));
    }
    eFrom->setVisible(custom);
    eTo->setVisible(custom);
    BuildTree();
}

void Tmdi_qv_Viewer::BuildTree()
{
    const bool searching = !eSearch->currentText().trimmed().isEmpty();
    const int filter = cbFilter->currentIndex();
    const TDateRange range = DateRange();
    // The timeline shows every date, with the range in force drawn over it; the browser list
    // counts what the search and the dates let through.
    TTimelineBins bins;
    TBrowserCounts counts{};
    Tree->setUpdatesEnabled(false);
    try {
        FModel->Build([searching, filter, &range, &bins, &counts](const TURLRecord &ARecord) {
            if (searching && !ARecord._Marked)
                return false;
            const bool inRange = range.Contains(LastInstant(ARecord));
            const bool browserShown = filter <= 0 || ARecord.Browser == filter - 1;
            if (inRange)
                ++counts[size_t(ARecord.Browser >= 0 && ARecord.Browser < BrowserIDCount ? ARecord.Browser + 1 : 0)];
            if (!browserShown)
                return false;
            bins.Add(ARecord.LastVisited, ARecord.Browser);
            return inRange;
        });
        Timeline->SetBins(bins);
        Timeline->SetRange(!range.IsAll(), range.HasFrom ? range.From : -1e9, range.HasUntil ? range.Until : 1e9);
        Timeline->SetCountWord(FBrowsers && FBrowsers->EveryVisit() ? QStringLiteral("visits") : QStringLiteral("records"));
        Tree->expandAll();
    } catch (...) {
        Tree->setUpdatesEnabled(true);
        throw;
    }
    Tree->setUpdatesEnabled(true);
    SetFilterCounts(counts);
    // Clearing the tree drops the selection without telling anyone.
    TreeChange();
    UpdateCaption();
    UpdateEmptyNote();
    UpdateDayHeader();
}

void Tmdi_qv_Viewer::UpdateCaption()
{
    const int shown = FModel->RowCount(), total = FData->RecordCount();
    const QString name = QFileInfo(FFilename).completeBaseName();
    QString caption = shown == total ? QStringLiteral("%1 - %2 records").arg(name).arg(total)
                                     : QStringLiteral("%1 - %2 of %3 records").arg(name).arg(shown).arg(total);
    if (FNotSaved)
        caption += QStringLiteral(" (not saved)");
    // The main window's status bar shows the file's full path.
    setWindowTitle(caption);
}

QStringList Tmdi_qv_Viewer::ShownConditions() const
{
    QStringList conditions;
    const QString search = eSearch->currentText().trimmed();
    if (!search.isEmpty())
        conditions << QStringLiteral("search \"%1\"").arg(search);
    if (cbFilter->currentIndex() > 0)
        conditions << BrowserNames[TBrowserID(cbFilter->currentIndex() - 1)];
    switch (cbDates->currentIndex()) {
    case 1:
    case 2: conditions << cbDates->currentText().toLower(); break;
    case 3:
        conditions << QStringLiteral("%1 to %2").arg(FormatSettings().Locale.toString(eFrom->date(), ShortDatePattern()),
                                                     FormatSettings().Locale.toString(eTo->date(), ShortDatePattern()));
        break;
    default: break;
    }
    return conditions;
}

void Tmdi_qv_Viewer::UpdateEmptyNote()
{
    const bool empty = FModel->RowCount() == 0;
    if (empty) {
        const QStringList conditions = ShownConditions();
        lEmpty->setText(FData->RecordCount() == 0 ? QStringLiteral("No records.")
                                                  : QStringLiteral("No records match: %1.").arg(conditions.join(QStringLiteral(", "))));
    }
    lEmpty->setVisible(empty);
    PlaceTreeNotes();
}

void Tmdi_qv_Viewer::PlaceTreeNotes()
{
    const QRect area = Tree->viewport()->rect();
    lEmpty->setGeometry(area.adjusted(12, 12, -12, -12));
    lDayHeader->setGeometry(0, 0, area.width(), 20);
}

void Tmdi_qv_Viewer::UpdateDayHeader()
{
    // The first row in sight: a visit whose day row is above it names the day over it.
    const QModelIndex top = Tree->indexAt(QPoint(1, 1));
    const QModelIndex day = top.isValid() ? top.parent() : QModelIndex();
    if (!day.isValid()) {
        lDayHeader->hide();
        return;
    }
    lDayHeader->setText(FModel->CellText(day.siblingAtColumn(0)));
    PlaceTreeNotes();
    lDayHeader->show();
    lDayHeader->raise();
}

int Tmdi_qv_Viewer::ShownCount() const
{
    return FModel->RowCount();
}

int Tmdi_qv_Viewer::TotalCount() const
{
    return FData ? FData->RecordCount() : 0;
}

void Tmdi_qv_Viewer::SetDayRange(int64_t AFirstDay, int64_t ALastDay)
{
    const QDate zero(1899, 12, 30);
    {
        const QSignalBlocker blockFrom(eFrom), blockTo(eTo);
        eFrom->setDate(zero.addDays(qMin(AFirstDay, ALastDay)));
        eTo->setDate(zero.addDays(qMax(AFirstDay, ALastDay)));
    }
    FRangeSeeded = true;
    if (cbDates->currentIndex() == 3)
        Guarded([this] { cbDatesChange(); });
    else
        cbDates->setCurrentIndex(3);
}

std::vector<int> Tmdi_qv_Viewer::ShownRecords() const
{
    std::vector<int> shown;
    shown.reserve(size_t(FModel->RowCount()));
    for (int day = 0; day < FModel->DayCount(); ++day) {
        const QModelIndex parent = FModel->index(day, 0);
        for (int row = 0; row < FModel->ChildCount(day); ++row)
            shown.push_back(FModel->RecordIndex(FModel->index(row, 0, parent)));
    }
    return shown;
}

QString Tmdi_qv_Viewer::ExportShown(const QString &AFilename, TExportFormat AFormat) const
{
    const std::vector<int> shown = ShownRecords();
    const int n = int(shown.size());
    // A page reads like the tree, newest first; listings run oldest first, as nevaro-cli writes them.
    const bool newestFirst = AFormat == TExportFormat::Html;
    return ExportRecords(AFilename, AFormat, n,
                         [this, &shown, n, newestFirst](int i) -> const TURLRecord & {
                             return FData->RecordAt(shown[size_t(newestFirst ? i : n - 1 - i)]);
                         },
                         ExportHeading(QFileInfo(FFilename).completeBaseName(), n, TotalCount(), ShownConditions()));
}

bool Tmdi_qv_Viewer::SelectDays(int64_t AFirstDay, int ADays)
{
    for (int day = 0; day < FModel->DayCount(); ++day) {
        const QModelIndex index = FModel->index(day, 0);
        const TURLRecord *r = FModel->Record(index);
        if (!r)
            continue;
        const int64_t d = TTimelineBins::DayOf(r->LastVisited);
        if (d >= AFirstDay && d < AFirstDay + ADays) {
            Tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            Tree->scrollTo(index, QAbstractItemView::PositionAtTop);
            Tree->setFocus();
            return true;
        }
    }
    return false;
}

void Tmdi_qv_Viewer::ShowTreeMenu(const QPoint &APos)
{
    const QModelIndex index = Tree->indexAt(APos);
    if (!index.isValid())
        return;
    Tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // A day row is no visit: nothing to open or copy the address of; its title is the day.
    const bool day = FModel->IsDayRow(index);
    const TURLRecord *r = FModel->Record(index);
    acTreeOpen->setEnabled(!day && r && !r->URL.isEmpty());
    acTreeCopyAddress->setEnabled(!day && r && !r->URL.isEmpty());
    acTreeCopyTitle->setText(day ? QStringLiteral("Copy &Day") : QStringLiteral("Copy &Title"));
    TreeMenu->popup(Tree->viewport()->mapToGlobal(APos));
}

void Tmdi_qv_Viewer::cmSearch()
{
    TWaitCursor cursor;
    const QString text = eSearch->currentText();
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) {
        // The history holds each text once, whatever its letter case.
        if (eSearch->findText(text, Qt::MatchFixedString) < 0) {
            eSearch->addItem(text);
            eSearch->setEditText(text);
        }
        FData->Search(trimmed);
    }
    BuildTree();
}

void Tmdi_qv_Viewer::cbFilterChange()
{
    TWaitCursor cursor;
    BuildTree();
    Tree->setFocus();
}

void Tmdi_qv_Viewer::ClearDetails()
{
    imgBrowser->setPixmap(QPixmap());
    imgBrowser->setToolTip(QString());
    for (QLineEdit *edit : {eBrowser, eTitle, eURL, eTS, eVC})
        edit->clear();
    lProfile->clear();
    lProfile->setVisible(false);
    Timeline->SetSelectedDay(-1);
}

void Tmdi_qv_Viewer::TreeChange()
{
    bOpen->setEnabled(false);
    const QModelIndexList selected = Tree->selectionModel()->selectedRows();
    // A details panel that outlives its selection would describe a visit no longer shown.
    const TURLRecord *r = selected.isEmpty() ? nullptr : FModel->Record(selected.first());
    if (!r) {
        ClearDetails();
        return;
    }
    const QString name = BrowserNames[r->Browser];
    imgBrowser->setPixmap(BrowserImages32().IsValidIndex(r->Browser) ? BrowserImages32().Pixmap(r->Browser) : QPixmap());
    imgBrowser->setToolTip(name);
    eBrowser->setText(name);
    eTitle->setText(r->Title);
    eURL->setText(r->URL);
    eTS->setText(FormatShortDateTime(r->LastVisited));
    eVC->setText(QString::number(r->VisitCount));
    lProfile->setText(r->Profile.isEmpty() ? QString() : QStringLiteral("Profile: %1").arg(r->Profile));
    lProfile->setVisible(!r->Profile.isEmpty());
    Timeline->SetSelectedDay(HasTime(r->LastVisited) ? TTimelineBins::DayOf(r->LastVisited) : -1);
    for (QLineEdit *edit : {eBrowser, eTitle, eURL, eTS, eVC})
        edit->setCursorPosition(0);
    bOpen->setEnabled(!r->URL.isEmpty());
}

void Tmdi_qv_Viewer::cmOpen()
{
    const TURLRecord *r = FModel->Record(Tree->currentIndex());
    if (!r)
        return;
    OpenWebUrl(r->URL);
}

void Tmdi_qv_Viewer::cmCopyAddress()
{
    const QModelIndex index = Tree->currentIndex();
    if (FModel->IsDayRow(index))
        return;
    if (const TURLRecord *r = FModel->Record(index))
        QGuiApplication::clipboard()->setText(r->URL);
}

void Tmdi_qv_Viewer::cmCopyTitle()
{
    const QModelIndex index = Tree->currentIndex();
    if (FModel->IsDayRow(index))
        QGuiApplication::clipboard()->setText(FModel->CellText(index.siblingAtColumn(0)));
    else if (const TURLRecord *r = FModel->Record(index))
        QGuiApplication::clipboard()->setText(r->Title);
}

void Tmdi_qv_Viewer::TreeKeyUp(int AKey, Qt::KeyboardModifiers AModifiers)
{
    if ((AModifiers & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return;
    if (AKey == Qt::Key_PageUp)
        Tree->collapseAll();
    else if (AKey == Qt::Key_PageDown)
        Tree->expandAll();
}

void Tmdi_qv_Viewer::eSearchKeyUp(int AKey, Qt::KeyboardModifiers AModifiers)
{
    if ((AKey == Qt::Key_Return || AKey == Qt::Key_Enter) && (AModifiers & ~Qt::KeypadModifier) == Qt::NoModifier)
        cmSearch();
}

bool Tmdi_qv_Viewer::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::KeyPress && AWatched == Tree) {
        auto *key = static_cast<QKeyEvent *>(AEvent);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter opens the visit; on a day row it keeps the tree's own meaning.
        if (enter && key->modifiers() == Qt::NoModifier && !FModel->IsDayRow(Tree->currentIndex()) &&
            FModel->Record(Tree->currentIndex())) {
            cmOpen();
            return true;
        }
    } else if (AEvent->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(AEvent);
        if (!key->isAutoRepeat()) {
            if (AWatched == Tree)
                TreeKeyUp(key->key(), key->modifiers());
            else if (AWatched == eSearch)
                eSearchKeyUp(key->key(), key->modifiers());
        }
    }
    return TMDIChildForm::eventFilter(AWatched, AEvent);
}
