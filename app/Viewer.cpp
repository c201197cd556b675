#include "app/Viewer.h"
#include "model/RecordInstant.h"
#include "app/AppImages.h"
#include "app/HistoryTreeModel.h"
#include "app/LocaleFormats.h"
#include "app/ErrorDialogs.h"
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
}

void Tmdi_qv_Viewer::FormCreate()
{
    QFont base(QStringLiteral("Tahoma"));
    base.setPointSize(8);
    setFont(base);
    resize(711, 550);
    SetOnClose([this](QObject *ASender, TCloseAction &AAction) { FormClose(ASender, AAction); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Top bar: icon, search box and button, date range and browser filter on the right.
    auto *top = new QFrame(this);
    top->setFixedHeight(39);
    top->setFrameShape(QFrame::NoFrame);
    auto *topLine = new QFrame(this);
    topLine->setFrameShape(QFrame::HLine);
    topLine->setFrameShadow(QFrame::Plain);
    topLine->setFixedHeight(1);
    QPalette linePalette = topLine->palette();
    linePalette.setColor(QPalette::WindowText, QColor(0xA0, 0xA0, 0xA4));
    topLine->setPalette(linePalette);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(4, 3, 6, 3);
    topLayout->setSpacing(6);
    imgApp = new QLabel(top);
    imgApp->setFixedSize(32, 32);
    imgApp->setPixmap(AppIcon().pixmap(32, 32));
    eSearch = new QComboBox(top);
    eSearch->setEditable(true);
    eSearch->setInsertPolicy(QComboBox::NoInsert);
    // 347 wide while there is room; a narrow window gives the box up first.
    eSearch->setMinimumWidth(100);
    eSearch->setMaximumWidth(347);
    eSearch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    eSearch->setDuplicatesEnabled(true);
    // The box hands its key releases to its line edit directly, past any filter there; a
    // release that starts in the line edit comes up to the box too.
    eSearch->installEventFilter(this);
    bSearch = new QPushButton(QStringLiteral("Search"), top);
    bSearch->setCursor(Qt::PointingHandCursor);
    bSearch->setAutoDefault(false);
    cbDates = new QComboBox(top);
    cbDates->addItems({QStringLiteral("All dates"), QStringLiteral("Last 7 days"), QStringLiteral("Last 30 days"),
                       QStringLiteral("Custom range")});
    cbDates->setToolTip(QStringLiteral("Date range"));
    cbDates->setCursor(Qt::PointingHandCursor);
    cbDates->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    eFrom = new QDateEdit(top);
    eTo = new QDateEdit(top);
    for (QDateEdit *edit : {eFrom, eTo}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setDate(QDate::currentDate());
        edit->setVisible(false);
    }
    DateTimer = new QTimer(this);
    DateTimer->setSingleShot(true);
    DateTimer->setInterval(DateDelayMs);
    eFrom->setToolTip(QStringLiteral("First day shown"));
    eTo->setToolTip(QStringLiteral("Last day shown"));
    cbFilter = new QComboBox(top);
    cbFilter->setFixedWidth(200);
    cbFilter->setMaxVisibleItems(15);
    cbFilter->setToolTip(QStringLiteral("Browser filter"));
    cbFilter->setCursor(Qt::PointingHandCursor);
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

    Timeline = new TTimelineStrip(this);
    Timeline->SetOnBinClicked([this](const TTimelineBin &ABin) { SelectDays(ABin.FirstDay, ABin.Days); });
    layout->addWidget(Timeline);

    // The tree: triangles at every level, whole-row single selection, 20-pixel rows. Its header
    // lets the columns be resized; the text column takes what the timestamps leave.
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

    TreeMenu = new QMenu(this);
    QAction *open = TreeMenu->addAction(QStringLiteral("&Open"), this, [this] { cmOpen(); });
    TreeMenu->setDefaultAction(open);
    QAction *copyAddress = TreeMenu->addAction(QStringLiteral("Copy &Address"), this, [this] { cmCopyAddress(); });
    copyAddress->setShortcut(QKeySequence::Copy);
    TreeMenu->addAction(QStringLiteral("Copy &Title"), this, [this] { cmCopyTitle(); });
    auto *copy = new QShortcut(QKeySequence::Copy, Tree, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, [this] { cmCopyAddress(); });

    // Details of the selected visit, one labelled line each; the panel scrolls rather than
    // drawing lines over each other when the window is small.
    auto *details = new QWidget(this);
    auto *detailsLayout = new QHBoxLayout(details);
    detailsLayout->setContentsMargins(8, 6, 8, 6);
    detailsLayout->setSpacing(6);
    imgBrowser = new QLabel(details);
    imgBrowser->setFixedSize(32, 32);
    imgBrowser->setAlignment(Qt::AlignCenter);
    detailsLayout->addWidget(imgBrowser, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    eBrowser = DetailEdit(details, true);
    lines->addWidget(eBrowser);
    // "Profile: Work", only for a record read from a browser profile that has a name.
    lProfile = new QLabel(details);
    lProfile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lProfile->setVisible(false);
    lines->addWidget(lProfile);
    DetailLines = new QFormLayout;
    DetailLines->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    DetailLines->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    DetailLines->setRowWrapPolicy(QFormLayout::DontWrapRows);
    DetailLines->setHorizontalSpacing(6);
    DetailLines->setVerticalSpacing(0);
    eTitle = DetailEdit(details);
    eURL = DetailEdit(details);
    eTS = DetailEdit(details);
    eVC = DetailEdit(details);
    DetailLines->addRow(DetailLabel(details, QStringLiteral("Title:")), eTitle);
    DetailLines->addRow(DetailLabel(details, QStringLiteral("URL:")), eURL);
    DetailLines->addRow(DetailLabel(details, QStringLiteral("Visited:")), eTS);
    DetailLines->addRow(DetailLabel(details, QStringLiteral("Visit count:")), eVC);
    lines->addLayout(DetailLines);
    detailsLayout->addLayout(lines, 1);
    bOpen = new QPushButton(QStringLiteral("Open"), details);
    bOpen->setCursor(Qt::PointingHandCursor);
    bOpen->setEnabled(false);
    bOpen->setAutoDefault(false);
    detailsLayout->addWidget(bOpen, 0, Qt::AlignBottom);
    auto *detailsScroll = new QScrollArea(this);
    detailsScroll->setWidget(details);
    detailsScroll->setWidgetResizable(true);
    detailsScroll->setFrameShape(QFrame::NoFrame);
    detailsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detailsScroll->setMinimumHeight(48);
    detailsScroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    detailsScroll->setMaximumHeight(qMax(122, details->sizeHint().height()));

    auto *split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    split->addWidget(Tree);
    split->addWidget(detailsScroll);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    layout->addWidget(split, 1);

    connect(bSearch, &QPushButton::clicked, this, [this] { cmSearch(); });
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
    connect(bOpen, &QPushButton::clicked, this, [this] { cmOpen(); });
}

void Tmdi_qv_Viewer::resizeEvent(QResizeEvent *AEvent)
{
    TMDIChildForm::resizeEvent(AEvent);
    // A low window (three tiled one above another) gives the strip's height to the tree.
    Timeline->setVisible(height() >= 380);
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
    return HistoryFileName(MachineName, QFileInfo(QDir::cleanPath(AFolder)).fileName());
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
            lines << DisplayText(part->LoadProblem());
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
    // The counts are of the date range shown; with all dates, those of the component.
    const TDateRange range = DateRange();
    std::array<int, BrowserIDCount + 1> counts{};
    int total = FData->RecordCount();
    if (!range.IsAll()) {
        total = 0;
        for (int i = 0; i < FData->RecordCount(); ++i) {
            const TURLRecord &r = FData->RecordAt(i);
            if (!range.Contains(LastInstant(r)))
                continue;
            ++total;
            if (r.Browser >= 0 && r.Browser < BrowserIDCount)
                ++counts[size_t(r.Browser) + 1];
        }
    }
    cbFilter->clear();
    cbFilter->addItem(QStringLiteral("<All Browsers> (%1)").arg(total));
    for (int i = 0; i < BrowserIDCount; ++i) {
        const TBrowserID id = TBrowserID(i);
        const int count = range.IsAll() ? BrowserCount(id) : counts[size_t(i) + 1];
        cbFilter->addItem(BrowserImages16().Icon(i), QStringLiteral("%1 (%2)").arg(BrowserNames[id]).arg(count));
    }
    cbFilter->setCurrentIndex(selected < 0 ? 0 : selected);
    // The list is as wide as its longest entry, past the icon, the margins and a scroll bar.
    const QFontMetrics metrics(cbFilter->view()->font());
    int widest = 0;
    for (int i = 0; i < cbFilter->count(); ++i)
        widest = qMax(widest, metrics.horizontalAdvance(cbFilter->itemText(i)));
    cbFilter->view()->setMinimumWidth(widest + 16 + 40 + cbFilter->view()->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    FFilling = false;
}

TDateRange Tmdi_qv_Viewer::DateRange() const
{
    switch (cbDates->currentIndex()) {
    case 1: return TDateRange::LastDays(7, NowLocal());
    case 2: return TDateRange::LastDays(30, NowLocal());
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
    FillFilter();
    BuildTree();
}

void Tmdi_qv_Viewer::BuildTree()
{
    const bool searching = !eSearch->currentText().trimmed().isEmpty();
    const int filter = cbFilter->currentIndex();
    const TDateRange range = DateRange();
    TTimelineBins bins;
    Tree->setUpdatesEnabled(false);
    try {
        FModel->Build([searching, filter, &range, &bins](const TURLRecord &ARecord) {
            if (searching && !ARecord._Marked)
                return false;
            if (filter > 0 && ARecord.Browser != filter - 1)
                return false;
            if (!range.Contains(LastInstant(ARecord)))
                return false;
            bins.Add(ARecord.LastVisited, ARecord.Browser);
            return true;
        });
        Timeline->SetBins(bins.Bins());
        Tree->expandAll();
    } catch (...) {
        Tree->setUpdatesEnabled(true);
        throw;
    }
    Tree->setUpdatesEnabled(true);
    // Clearing the tree drops the selection without telling anyone.
    TreeChange();
    UpdateCaption();
}

void Tmdi_qv_Viewer::UpdateCaption()
{
    QString caption = QStringLiteral("%1 - %2 records").arg(QFileInfo(FFilename).completeBaseName()).arg(FData->RecordCount());
    if (FNotSaved)
        caption += QStringLiteral(" (not saved)");
    // The main window's status bar shows the file's full path.
    setWindowTitle(caption);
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
    // The tree runs newest first; listings run oldest first, as nevaro-cli writes them.
    return ExportRecords(AFilename, AFormat, n,
                         [this, &shown, n](int i) -> const TURLRecord & { return FData->RecordAt(shown[size_t(n - 1 - i)]); },
                         windowTitle());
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
    Tree->setFocus();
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
    if (const TURLRecord *r = FModel->Record(Tree->currentIndex()))
        QGuiApplication::clipboard()->setText(r->URL);
}

void Tmdi_qv_Viewer::cmCopyTitle()
{
    if (const TURLRecord *r = FModel->Record(Tree->currentIndex()))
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
