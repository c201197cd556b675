#include "app/ProgSplash.h"
#include "app/AppImages.h"
#include "app/ErrorDialogs.h"
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {
QPointer<Twnd_tm_Splash> GSplash;
std::function<void(const QString &)> GObserver;
int GCursorDepth = 0;
constexpr int kWidth = 434;
constexpr int kHeight = 62;
constexpr int kRadius = 14;

QLabel *CenteredLabel(QWidget *AParent, const QRect &AGeometry, bool ABold, int APointSize, const QColor &AColor)
{
    auto *label = new QLabel(AParent);
    label->setGeometry(AGeometry);
    label->setAlignment(Qt::AlignCenter);
    QFont font = AParent->font();
    font.setBold(ABold);
    font.setPointSize(APointSize);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, AColor);
    label->setPalette(p);
    return label;
}
} // namespace

Twnd_tm_Splash::Twnd_tm_Splash(QWidget *AOwner)
    : QWidget(AOwner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("wnd_tm_Splash"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Work under way in this window's owner must not be disturbed by clicks elsewhere.
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(kWidth, kHeight);
    QFont base(QStringLiteral("Tahoma"));
    base.setPointSize(8);
    setFont(base);
    // Only the rounded rectangle shows: the rest of the window is cut away.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, kWidth, kHeight), kRadius, kRadius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));

    imgLeft = new QLabel(this);
    imgLeft->setGeometry(16, 15, 32, 32);
    imgRight = new QLabel(this);
    imgRight->setGeometry(kWidth - 16 - 32, 15, 32, 32);
    imgLeft->setPixmap(AppIcon().pixmap(32, 32));
    imgRight->setPixmap(AppIcon().pixmap(32, 32));
    lTitle = CenteredLabel(this, QRect(56, 5, kWidth - 112, 18), true, 10, QColor(0x20, 0x20, 0x20));
    lTitle->setText(QStringLiteral("Nevaro"));
    lText = CenteredLabel(this, QRect(56, 23, kWidth - 112, 16), false, 8, QColor(0x20, 0x20, 0x20));
    lText->setText(QStringLiteral("Collecting information...please wait"));
    lProgress = CenteredLabel(this, QRect(56, 39, kWidth - 112, 16), false, 7, QColor(0x60, 0x60, 0x60));
}

void Twnd_tm_Splash::SetProgressText(const QString &AText)
{
    lProgress->setText(AText);
}

QString Twnd_tm_Splash::ProgressText() const
{
    return lProgress->text();
}

void Twnd_tm_Splash::paintEvent(QPaintEvent *)
{
    QPainter canvas(this);
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setPen(QColor(0xC0, 0xC0, 0xC0));
    canvas.setBrush(QColor(0xF5, 0xF5, 0xF5));
    canvas.drawRoundedRect(QRectF(0.5, 0.5, kWidth - 1, kHeight - 1), kRadius, kRadius);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(QColor(0xB4, 0xB4, 0xB4));
    const int ex = 10, ey = 5;
    canvas.drawEllipse(QRect(ex, ey, 14, 7));
    canvas.drawEllipse(QRect(kWidth - ex - 14, ey, 14, 7));
    canvas.drawEllipse(QRect(ex, kHeight - ey - 7, 14, 7));
    canvas.drawEllipse(QRect(kWidth - ex - 14, kHeight - ey - 7, 14, 7));
}

void Twnd_tm_Splash::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) {
        QPointer<Twnd_tm_Splash> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->isVisible() && !QApplication::activeModalWidget()) {
                self->raise();
                self->activateWindow();
            }
        });
    }
}

void Twnd_tm_Splash::closeEvent(QCloseEvent *AEvent)
{
    if (GSplash == this)
        GSplash = nullptr;
    AEvent->accept();
}

Twnd_tm_Splash *Splash()
{
    return GSplash.data();
}

void ShowSplash()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++GCursorDepth;
    if (!GSplash)
        GSplash = new Twnd_tm_Splash(MainForm());
    QWidget *centre = MainForm();
    QRect r(QPoint(0, 0), GSplash->size());
    if (centre)
        r.moveCenter(centre->frameGeometry().center());
    else if (QScreen *screen = QApplication::primaryScreen())
        r.moveCenter(screen->availableGeometry().center());
    GSplash->move(r.topLeft());
    GSplash->show();
    GSplash->raise();
    GSplash->repaint();
}

void HideSplash()
{
    Twnd_tm_Splash *splash = GSplash.data();
    GSplash = nullptr;
    if (splash) {
        try {
            splash->hide();
            splash->deleteLater();
        } catch (...) {
            // Errors while destroying the busy window are ignored: the cursor is still restored.
        }
    }
    if (GCursorDepth > 0) {
        --GCursorDepth;
        QApplication::restoreOverrideCursor();
    }
}

void SetSplashProgressObserver(const std::function<void(const QString &)> &AObserver)
{
    GObserver = AObserver;
}

void SetSplashProgress(const QString &AText)
{
    if (GObserver)
        GObserver(AText);
    if (GSplash)
        GSplash->SetProgressText(AText);
}
