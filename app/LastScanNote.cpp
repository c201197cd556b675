#include "app/LastScanNote.h"
#include <QEvent>
#include <QThread>
#include <memory>

namespace {
struct TReading {
    TLastScan Scan;
    QList<THorizon> Found;
};
} // namespace

TLastScanNote::TLastScanNote(QWidget *AParent, QWidget *ABelow, const QString &AFilename)
    : QLabel(AParent), FFilename(AFilename), FBelow(ABelow)
{
    setObjectName(QStringLiteral("lLastScan"));
    setWordWrap(true);
    setTextFormat(Qt::RichText);
    setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    AParent->installEventFilter(this);
    ABelow->installEventFilter(this);
    Place();
}

TLastScanNote::~TLastScanNote()
{
    if (FThread) {
        FThread->wait();
        delete FThread;
    }
}

void TLastScanNote::Refresh()
{
    if (FThread) {
        FAgain = true;
        return;
    }
    auto reading = std::make_shared<TReading>();
    const QString file = FFilename;
    // A long history takes a moment to count: the window does not wait for it.
    FThread = QThread::create([reading, file] {
        reading->Scan = ReadLastScan(file);
        reading->Found = FoundHorizons();
    });
    connect(FThread, &QThread::finished, this, [this, reading] {
        FThread->deleteLater();
        FThread = nullptr;
        Show(reading->Scan, reading->Found, NowLocal());
        if (FAgain) {
            FAgain = false;
            Refresh();
        } else {
            Q_EMIT Refreshed();
        }
    });
    FThread->start(QThread::LowPriority);
}

void TLastScanNote::Show(const TLastScan &AScan, const QList<THorizon> &AFound, TDateTime ANow)
{
    QString text = QStringLiteral("Last scan: %1").arg(LastScanText(AScan).toHtmlEscaped());
    const QString warning = HorizonWarningText(CheckHorizon(AScan, ANow, AFound), AFound);
    FWarns = !warning.isEmpty();
    if (FWarns)
        text += QStringLiteral("<br><b><font color=\"#B03000\">%1 Scan now to keep what they still hold.</font></b>")
                    .arg(warning.toHtmlEscaped());
    setText(text);
    Place();
}

bool TLastScanNote::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if ((AWatched == parent() || AWatched == FBelow) && (AEvent->type() == QEvent::Resize || AEvent->type() == QEvent::Move))
        Place();
    return QLabel::eventFilter(AWatched, AEvent);
}

void TLastScanNote::showEvent(QShowEvent *AEvent)
{
    QLabel::showEvent(AEvent);
    Refresh();
}

void TLastScanNote::Place()
{
    const QWidget *page = parentWidget();
    const int width = qMax(100, page->width() - 32);
    const int height = heightForWidth(width);
    setGeometry(16, FBelow->y() - 10 - height, width, height);
    raise();
}
