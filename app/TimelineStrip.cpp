#include "app/TimelineStrip.h"
#include "support/Timestamps.h"
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

TTimelineStrip::TTimelineStrip(QWidget *AParent) : QWidget(AParent)
{
    setFixedHeight(48);
    setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

QSize TTimelineStrip::sizeHint() const
{
    return QSize(400, 48);
}

void TTimelineStrip::SetBins(std::vector<TTimelineBin> ABins)
{
    FBins = std::move(ABins);
    FMax = 0;
    for (const TTimelineBin &bin : FBins)
        FMax = std::max(FMax, bin.Total);
    update();
}

QColor TTimelineStrip::BrowserColor(int ASlot)
{
    // Slot 0: no browser; then IE, Edge, Firefox, Chrome, Safari, Opera, Vivaldi, Yandex,
    // SeaMonkey, Pale Moon, Edge (Chromium), Brave.
    static const QColor colors[BrowserIDCount + 1] = {
        QColor(0x90, 0x90, 0x90), QColor(0x1E, 0x6F, 0xC8), QColor(0x00, 0x78, 0xD7), QColor(0xE6, 0x60, 0x00),
        QColor(0x34, 0xA8, 0x53), QColor(0x00, 0x9F, 0xE8), QColor(0xCC, 0x0F, 0x16), QColor(0xEF, 0x39, 0x39),
        QColor(0xFF, 0xCC, 0x00), QColor(0x4C, 0x8C, 0x2B), QColor(0x2F, 0x5C, 0x8F), QColor(0x0C, 0x9E, 0x8E),
        QColor(0xFB, 0x54, 0x2B)};
    return ASlot >= 0 && ASlot <= BrowserIDCount ? colors[ASlot] : colors[0];
}

QRect TTimelineStrip::BarArea() const
{
    return rect().adjusted(4, 4, -4, -4);
}

int TTimelineStrip::BinAt(int AX) const
{
    const QRect area = BarArea();
    if (FBins.empty() || AX < area.left() || AX > area.right())
        return -1;
    const int i = int(int64_t(AX - area.left()) * int64_t(FBins.size()) / std::max(1, area.width()));
    return std::clamp(i, 0, int(FBins.size()) - 1);
}

void TTimelineStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = BarArea();
    painter.setPen(QColor(0xA0, 0xA0, 0xA4));
    painter.drawLine(area.left(), area.bottom() + 1, area.right(), area.bottom() + 1);
    if (FBins.empty() || FMax == 0)
        return;
    const int n = int(FBins.size());
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < n; ++i) {
        const TTimelineBin &bin = FBins[size_t(i)];
        const int left = area.left() + int(int64_t(area.width()) * i / n);
        const int right = area.left() + int(int64_t(area.width()) * (i + 1) / n);
        const int width = std::max(1, right - left - (right - left > 3 ? 1 : 0));
        int bottom = area.bottom() + 1;
        int below = 0;
        for (int slot = 0; slot <= BrowserIDCount; ++slot) {
            const int count = bin.PerBrowser[size_t(slot)];
            if (count == 0)
                continue;
            below += count;
            const int top = area.bottom() + 1 - int(int64_t(area.height()) * below / FMax);
            if (bottom - top > 0) {
                painter.setBrush(BrowserColor(slot));
                painter.drawRect(left, top, width, bottom - top);
            }
            bottom = top;
        }
    }
}

void TTimelineStrip::mousePressEvent(QMouseEvent *AEvent)
{
    const int i = BinAt(int(AEvent->position().x()));
    if (i >= 0 && FOnBinClicked && AEvent->button() == Qt::LeftButton)
        FOnBinClicked(FBins[size_t(i)]);
}

bool TTimelineStrip::event(QEvent *AEvent)
{
    if (AEvent->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(AEvent);
        const int i = BinAt(help->pos().x());
        if (i < 0) {
            QToolTip::hideText();
            return true;
        }
        const TTimelineBin &bin = FBins[size_t(i)];
        const QString first = FormatDateTime(double(bin.FirstDay)).left(10);
        const QString text = bin.Days == 1
            ? QStringLiteral("%1: %2 visits").arg(first).arg(bin.Total)
            : QStringLiteral("Week of %1: %2 visits").arg(first).arg(bin.Total);
        QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(AEvent);
}
