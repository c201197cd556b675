#include "app/FileChangeBar.h"
#include <QBoxLayout>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

TFileChangeBar *TFileChangeBar::Watch(QWidget *AViewer, const QString &AFilename, std::function<void()> AReload)
{
    auto *bar = AViewer->findChild<TFileChangeBar *>(QString(), Qt::FindDirectChildrenOnly);
    if (!bar) {
        bar = new TFileChangeBar(AViewer);
        if (auto *layout = qobject_cast<QBoxLayout *>(AViewer->layout()))
            layout->insertWidget(0, bar);
    }
    bar->FFilename = QFileInfo(AFilename).absoluteFilePath();
    bar->FReload = std::move(AReload);
    bar->FRead = VersionOf(bar->FFilename);
    bar->FChanged = false;
    bar->hide();
    bar->Rewatch();
    return bar;
}

TFileChangeBar::TFileChangeBar(QWidget *AViewer) : QFrame(AViewer)
{
    setObjectName(QStringLiteral("FileChangeBar"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xCE));
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    setFrameShape(QFrame::NoFrame);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 4, 2);
    lText = new QLabel(QStringLiteral("This history file was changed by another program, such as the daily scan."), this);
    bReload = new QPushButton(QStringLiteral("&Reload"), this);
    bDismiss = new QPushButton(QStringLiteral("Dismiss"), this);
    bDismiss->setToolTip(QStringLiteral("Hide this bar until the file changes again"));
    for (QPushButton *b : {bReload, bDismiss}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
    }
    layout->addWidget(lText, 1);
    layout->addWidget(bReload);
    layout->addWidget(bDismiss);
    hide();

    FWatcher = new QFileSystemWatcher(this);
    // A commit writes a temporary beside the file and renames it: the changes come in a burst.
    FSettle = new QTimer(this);
    FSettle->setSingleShot(true);
    FSettle->setInterval(300);
    connect(FWatcher, &QFileSystemWatcher::fileChanged, FSettle, qOverload<>(&QTimer::start));
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, FSettle, qOverload<>(&QTimer::start));
    connect(FSettle, &QTimer::timeout, this, [this] { Check(); });
    connect(bReload, &QPushButton::clicked, this, [this] {
        hide();
        // The reload watches again, which sets FReload anew: it must not run from FReload itself.
        const std::function<void()> reload = FReload;
        if (reload)
            reload();
    });
    connect(bDismiss, &QPushButton::clicked, this, [this] {
        // What is shown now stays what was read; the next write shows the bar again.
        FRead = VersionOf(FFilename);
        hide();
    });
}

void TFileChangeBar::Rewatch()
{
    if (!FWatcher->files().isEmpty())
        FWatcher->removePaths(FWatcher->files());
    if (!FWatcher->directories().isEmpty())
        FWatcher->removePaths(FWatcher->directories());
    FWatcher->addPath(QFileInfo(FFilename).absolutePath());
    if (QFileInfo::exists(FFilename))
        FWatcher->addPath(FFilename);
}

void TFileChangeBar::Check()
{
    // The watch on a file replaced by a rename follows the old one: watch the new one.
    Rewatch();
    const TVersion now = VersionOf(FFilename);
    if (now == FRead)
        return;
    FChanged = true;
    show();
}

TFileChangeBar::TVersion TFileChangeBar::VersionOf(const QString &AFilename)
{
    TVersion v;
    const QFileInfo info(AFilename);
    v.Exists = info.isFile() && GetFileIdentity(AFilename, v.Identity);
    if (v.Exists) {
        v.Size = info.size();
        v.Modified = info.lastModified();
    }
    return v;
}
