#include "app/Viewer.h"
#include "app/AppImages.h"
#include "app/HistoryTreeModel.h"
#include "app/LocaleFormats.h"
#include "app/ErrorDialogs.h"
#include "app/ProgSplash.h"
#include "app/ShellOpen.h"
#include "readers/Zentu.QVT.Component.Browsers.h"
#include "platform/Errors.h"
#include "readers/common/Zentu_SqLite3Api.h"
#include "support/HistoryLocation.h"
#include "support/SystemInfo.h"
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
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>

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

// Restores the cursor and hides the busy window whichever way a step ends.
struct TBusyGuard {
    TBusyGuard() { ShowSplash(); }
    ~TBusyGuard() { HideSplash(); }
};

struct TCursorGuard {
    TCursorGuard() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TCursorGuard() { QApplication::restoreOverrideCursor(); }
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

    // Top bar: icon, search box and button, browser filter on the right.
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
    eSearch->setFixedWidth(347);
    eSearch->setDuplicatesEnabled(true);
    // The box hands its key releases to its line edit directly, past any filter there; a
    // release that starts in the line edit comes up to the box too.
    eSearch->installEventFilter(this);
    bSearch = new QPushButton(QStringLiteral("Search"), top);
    bSearch->setCursor(Qt::PointingHandCursor);
    bSearch->setAutoDefault(false);
    cbFilter = new QComboBox(top);
    cbFilter->setFixedWidth(200);
    cbFilter->setMaxVisibleItems(15);
    cbFilter->setToolTip(QStringLiteral("Browser filter"));
    cbFilter->setCursor(Qt::PointingHandCursor);
    topLayout->addWidget(imgApp);
    topLayout->addWidget(eSearch);
    topLayout->addWidget(bSearch);
    topLayout->addStretch(1);
    topLayout->addWidget(cbFilter);
    layout->addWidget(topLine);
    layout->addWidget(top);

    // The tree: no header, triangles at every level, whole-row single selection, 20-pixel rows.
    Tree = new QTreeView(this);
    FModel = new THistoryTreeModel(this);
    Tree->setModel(FModel);
    Tree->setItemDelegate(new THistoryTreeDelegate(Tree));
    Tree->setHeaderHidden(true);
    Tree->header()->setSectionsMovable(true);
    Tree->header()->setStretchLastSection(false);
    Tree->setColumnWidth(0, 200);
    Tree->setColumnWidth(1, 400);
    Tree->setUniformRowHeights(true);
    Tree->setRootIsDecorated(true);
    Tree->setItemsExpandable(true);
    Tree->setAllColumnsShowFocus(true);
    Tree->setSelectionMode(QAbstractItemView::SingleSelection);
    Tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    Tree->setIconSize(QSize(16, 16));
    Tree->setAnimated(false);
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree->installEventFilter(this);
    layout->addWidget(Tree, 1);

    // Details of the selected visit.
    auto *details = new QFrame(this);
    details->setFixedHeight(122);
    details->setFrameShape(QFrame::NoFrame);
    auto *grid = new QGridLayout(details);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    imgBrowser = new QLabel(details);
    imgBrowser->setFixedSize(32, 32);
    imgBrowser->setAlignment(Qt::AlignCenter);
    eBrowser = DetailEdit(details, true);
    eTitle = DetailEdit(details);
    eTitle->setMinimumWidth(520);
    eURL = DetailEdit(details);
    eURL->setMinimumWidth(520);
    eTS = DetailEdit(details);
    // 120 pixels hold a date and a time in Tahoma 8; wider fonts need more.
    eTS->setFixedWidth(qMax(120, eTS->fontMetrics().horizontalAdvance(QStringLiteral("00 September 0000 00:00:00")) + 8));
    eVC = DetailEdit(details);
    eVC->setFixedWidth(50);
    bOpen = new QPushButton(QStringLiteral("Open"), details);
    bOpen->setCursor(Qt::PointingHandCursor);
    bOpen->setEnabled(false);
    bOpen->setAutoDefault(false);
    grid->addWidget(imgBrowser, 0, 0, 2, 1, Qt::AlignTop | Qt::AlignLeft);
    grid->addWidget(eBrowser, 0, 1, 1, 5);
    grid->addWidget(DetailLabel(details, QStringLiteral("Title:")), 1, 1);
    grid->addWidget(eTitle, 1, 2, 1, 4);
    grid->addWidget(DetailLabel(details, QStringLiteral("URL:")), 2, 1);
    grid->addWidget(eURL, 2, 2, 1, 4);
    grid->addWidget(DetailLabel(details, QStringLiteral("Visited:")), 3, 1);
    grid->addWidget(eTS, 3, 2);
    grid->addWidget(DetailLabel(details, QStringLiteral("Visit count:")), 3, 3);
    grid->addWidget(eVC, 3, 4);
    grid->addWidget(bOpen, 3, 5, Qt::AlignRight);
    grid->setColumnStretch(3, 1);
    grid->setColumnMinimumWidth(0, 36);
    layout->addWidget(details);

    connect(bSearch, &QPushButton::clicked, this, [this] { cmSearch(); });
    connect(cbFilter, &QComboBox::currentIndexChanged, this, [this] {
        if (!FFilling)
            cbFilterChange();
    });
    connect(Tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { TreeChange(); });
    connect(bOpen, &QPushButton::clicked, this, [this] { cmOpen(); });
}

void Tmdi_qv_Viewer::FormClose(QObject *, TCloseAction &AAction)
{
    // A worker is still using the records: the window stays until it is done.
    AAction = FBusy ? caNone : caFree;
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
    FBusy = true;
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    FBusy = false;
    if (failure)
        std::rethrow_exception(failure);
}

void Tmdi_qv_Viewer::OpenFile(const QString &AFilename)
{
    TBusyGuard busy;
    FFilename = AFilename;
    SetSplashProgress(QStringLiteral("Reading %1").arg(QFileInfo(AFilename).fileName()));
    RunInBackground([this] {
        bool readHeader = true;
        FData->LoadFromStorage(FFilename, readHeader, ZDecodeStream);
    });
    FillFilter();
    BuildTree();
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
    TBusyGuard busy;
    eSearch->setEditText(QString());
    FFilename = AFilename;
    SetSplashProgress(AProfileFolder.isEmpty() ? QStringLiteral("Looking for browsers...")
                                               : QStringLiteral("Looking for browsers in %1...").arg(AProfileFolder));
    if (FBrowsers) {
        // Progress arrives on the worker thread; the busy window lives on this one.
        FBrowsers->SetOnProgress([](TBrowserID ABrowser, int ARecords) {
            const QString text = Progress(ABrowser, ARecords);
            QMetaObject::invokeMethod(qApp, [text] { SetSplashProgress(text); }, Qt::QueuedConnection);
        });
    }
    const QString name = QFileInfo(AFilename).fileName();
    RunInBackground([this, name] {
        FData->RefreshData();
        const QString text = QStringLiteral("Saving %1 records to %2...").arg(FData->RecordCount()).arg(name);
        QMetaObject::invokeMethod(qApp, [text] { SetSplashProgress(text); }, Qt::QueuedConnection);
        bool writeHeader = true;
        try {
            FData->AppendToStorage(FFilename, writeHeader, 1, QString(), ZCodeStream, ZDecodeStream);
        } catch (const EAbort &) {
            throw;
        } catch (...) {
            // The storage layer's text ("Access Denied.") does not say which file it was.
            throw std::runtime_error(QStringLiteral("Cannot write file %1.\n%2")
                                         .arg(QDir::toNativeSeparators(FFilename), ExceptionText(std::current_exception()))
                                         .toStdString());
        }
    });
    if (FBrowsers)
        FBrowsers->SetOnProgress(nullptr);
    FillFilter();
    BuildTree();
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
    cbFilter->clear();
    cbFilter->addItem(QStringLiteral("<All Browsers> (%1)").arg(FData->RecordCount()));
    for (int i = 0; i < BrowserIDCount; ++i) {
        const TBrowserID id = TBrowserID(i);
        cbFilter->addItem(BrowserImages16().Icon(i), QStringLiteral("%1 (%2)").arg(BrowserNames[id]).arg(BrowserCount(id)));
    }
    cbFilter->setCurrentIndex(0);
    // The list may be wider than the box, so that the long names show whole.
    cbFilter->view()->setMinimumWidth(cbFilter->view()->sizeHintForColumn(0) + 24);
    FFilling = false;
}

void Tmdi_qv_Viewer::BuildTree()
{
    const bool searching = !eSearch->currentText().trimmed().isEmpty();
    const int filter = cbFilter->currentIndex();
    Tree->setUpdatesEnabled(false);
    try {
        FModel->Build([searching, filter](const TURLRecord &ARecord) {
            if (searching && !ARecord._Marked)
                return false;
            if (filter > 0 && ARecord.Browser != filter - 1)
                return false;
            return true;
        });
        Tree->expandAll();
    } catch (...) {
        Tree->setUpdatesEnabled(true);
        throw;
    }
    Tree->setUpdatesEnabled(true);
    // Clearing the tree drops the selection without telling anyone.
    TreeChange();
    setWindowTitle(QStringLiteral("%1 - %2 records").arg(QFileInfo(FFilename).completeBaseName()).arg(FData->RecordCount()));
}

void Tmdi_qv_Viewer::cmSearch()
{
    TCursorGuard cursor;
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
    TCursorGuard cursor;
    BuildTree();
    Tree->setFocus();
}

void Tmdi_qv_Viewer::TreeChange()
{
    bOpen->setEnabled(false);
    const QModelIndexList selected = Tree->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const TURLRecord *r = FModel->Record(selected.first());
    if (!r)
        return;
    const QString name = BrowserNames[r->Browser];
    imgBrowser->setPixmap(BrowserImages32().IsValidIndex(r->Browser) ? BrowserImages32().Pixmap(r->Browser) : QPixmap());
    imgBrowser->setToolTip(name);
    eBrowser->setText(name);
    eTitle->setText(r->Title);
    eURL->setText(r->URL);
    eTS->setText(FormatShortDateTime(r->LastVisited));
    eVC->setText(QString::number(r->VisitCount));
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
    if (AEvent->type() == QEvent::KeyRelease) {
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
