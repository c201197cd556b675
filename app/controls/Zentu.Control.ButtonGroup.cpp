#include "app/controls/Zentu.Control.ButtonGroup.h"
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

namespace {
constexpr int HLSMAX = 240;
constexpr int RGBMAX = 255;
constexpr int HueUndefined = HLSMAX * 2 / 3;

int HueToRGB(int n1, int n2, int hue)
{
    if (hue < 0)
        hue += HLSMAX;
    if (hue > HLSMAX)
        hue -= HLSMAX;
    if (hue < HLSMAX / 6)
        return n1 + (((n2 - n1) * hue + HLSMAX / 12) / (HLSMAX / 6));
    if (hue < HLSMAX / 2)
        return n2;
    if (hue < HLSMAX * 2 / 3)
        return n1 + (((n2 - n1) * (HLSMAX * 2 / 3 - hue) + HLSMAX / 12) / (HLSMAX / 6));
    return n1;
}
} // namespace

// The integer HLS conversion of the Windows shell, so that shadows come out as they do there.
THLSColor ColorRGBToHLS(const QColor &AColor)
{
    const int R = AColor.red(), G = AColor.green(), B = AColor.blue();
    const int cMax = qMax(R, qMax(G, B));
    const int cMin = qMin(R, qMin(G, B));
    THLSColor result;
    result.L = ((cMax + cMin) * HLSMAX + RGBMAX) / (2 * RGBMAX);
    if (cMax == cMin) {
        result.S = 0;
        result.H = HueUndefined;
        return result;
    }
    if (result.L <= HLSMAX / 2)
        result.S = ((cMax - cMin) * HLSMAX + (cMax + cMin) / 2) / (cMax + cMin);
    else
        result.S = ((cMax - cMin) * HLSMAX + (2 * RGBMAX - cMax - cMin) / 2) / (2 * RGBMAX - cMax - cMin);
    const int Rdelta = ((cMax - R) * (HLSMAX / 6) + (cMax - cMin) / 2) / (cMax - cMin);
    const int Gdelta = ((cMax - G) * (HLSMAX / 6) + (cMax - cMin) / 2) / (cMax - cMin);
    const int Bdelta = ((cMax - B) * (HLSMAX / 6) + (cMax - cMin) / 2) / (cMax - cMin);
    if (R == cMax)
        result.H = Bdelta - Gdelta;
    else if (G == cMax)
        result.H = HLSMAX / 3 + Rdelta - Bdelta;
    else
        result.H = HLSMAX * 2 / 3 + Gdelta - Rdelta;
    if (result.H < 0)
        result.H += HLSMAX;
    if (result.H > HLSMAX)
        result.H -= HLSMAX;
    return result;
}

QColor ColorHLSToRGB(const THLSColor &AColor)
{
    const int H = AColor.H, L = AColor.L, S = AColor.S;
    if (S == 0) {
        const int v = L * RGBMAX / HLSMAX;
        return QColor(v, v, v);
    }
    const int magic2 = L <= HLSMAX / 2 ? (L * (HLSMAX + S) + HLSMAX / 2) / HLSMAX : L + S - (L * S + HLSMAX / 2) / HLSMAX;
    const int magic1 = 2 * L - magic2;
    auto channel = [&](int AHue) {
        return qBound(0, (HueToRGB(magic1, magic2, AHue) * RGBMAX + HLSMAX / 2) / HLSMAX, 255);
    };
    return QColor(channel(H + HLSMAX / 3), channel(H), channel(H - HLSMAX / 3));
}

QColor ColorAdjustLightness(const QColor &AColor, int ADelta)
{
    THLSColor hls = ColorRGBToHLS(AColor);
    hls.L = qBound(0, hls.L + ADelta, HLSMAX);
    return ColorHLSToRGB(hls);
}

QColor ShadowColor(const QColor &AColor)
{
    return ColorAdjustLightness(AColor, -50);
}

QColor BlendColors(const QColor &AX, const QColor &AY, int AC)
{
    auto mix = [AC](int x, int y) { return (AC * x + (255 - AC) * y) / 256; };
    return QColor(mix(AX.red(), AY.red()), mix(AX.green(), AY.green()), mix(AX.blue(), AY.blue()));
}

QColor GlassRowColor(const QColor &AFill, const QColor &AGlass, int ARow, int ARowCount)
{
    if (ARowCount <= 0)
        return AFill;
    const int half = ARowCount / 2;
    QColor color = BlendColors(AFill, AGlass, int(std::lround(double(ARow) / ARowCount * 255)));
    if (ARow < half)
        color = BlendColors(color, Qt::white, int(std::lround(double(ARow) / (2 * half) * 255)));
    return color;
}

TButtonGroupEx::TButtonGroupEx(QWidget *AParent) : TButtonGroup(AParent)
{
    FRegularButtonColor = ColorAdjustLightness(palette().color(QPalette::Button), 15);
    FSelectedButtonColor = palette().color(QPalette::ToolTipBase);
    FHotButtonColor = QColor(0xC6, 0xD3, 0xEF);
    FEdgeButtonColor = QColor(0xA0, 0xA0, 0xA4);
}

void TButtonGroupEx::SetRegularButtonColor(const QColor &AValue)
{
    if (AValue == FRegularButtonColor)
        return;
    FRegularButtonColor = AValue;
    viewport()->update();
}

void TButtonGroupEx::SetSelectedButtonColor(const QColor &AValue)
{
    if (AValue == FSelectedButtonColor)
        return;
    FSelectedButtonColor = AValue;
    viewport()->update();
}

void TButtonGroupEx::SetHotButtonColor(const QColor &AValue)
{
    if (AValue == FHotButtonColor)
        return;
    FHotButtonColor = AValue;
    viewport()->update();
}

void TButtonGroupEx::SetEdgeButtonColor(const QColor &AValue)
{
    FEdgeButtonColor = AValue;
    viewport()->update();
}

void TButtonGroupEx::SetGlassButtonStyle(bool AValue)
{
    FGlassButtonStyle = AValue;
    viewport()->update();
}

void TButtonGroupEx::SetGlassButtonColor(const QColor &AValue)
{
    FGlassButtonColor = AValue;
    viewport()->update();
}

void TButtonGroupEx::SetTextIndent(int AValue)
{
    FTextIndent = qBound(0, AValue, 255);
    viewport()->update();
}

void TButtonGroupEx::SetWordWrap(bool AValue)
{
    FWW = AValue;
    viewport()->update();
}

void TButtonGroupEx::SetAutoSize(bool AValue)
{
    if (AValue == FAutoSize)
        return;
    FAutoSize = AValue;
    DoResize();
    viewport()->update();
}

void TButtonGroupEx::SetEmptyText(const QString &AValue)
{
    FEmptyText = AValue;
    viewport()->update();
}

void TButtonGroupEx::SetBorderColor(const QColor &AValue)
{
    FBorderColor = AValue;
    viewport()->update();
}

void TButtonGroupEx::SetOnDrawButton(const TGrpButtonDrawEvent &AHandler)
{
    FOnDrawButton = AHandler;
    viewport()->update();
}

void TButtonGroupEx::SetOnDrawIcon(const TGrpButtonDrawIconEvent &AHandler)
{
    FOnDrawIcon = AHandler;
    viewport()->update();
}

int TButtonGroupEx::ExtraHeight() const
{
    if (BorderStyle() == bsSingle)
        return 6;
    int result = 2;
    if (BevelKind() != bkNone) {
        if (BevelEdges() & beTop)
            result += 2;
        if (BevelEdges() & beBottom)
            result += 2;
    }
    return result;
}

int TButtonGroupEx::AutoSizeHeight() const
{
    return ExtraHeight() + RowCount() * ButtonHeight();
}

void TButtonGroupEx::ApplyHeight(int AHeight)
{
    if (minimumHeight() != AHeight || maximumHeight() != AHeight)
        setFixedHeight(AHeight);
}

void TButtonGroupEx::DoResize()
{
    if (FAutoSize) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        verticalScrollBar()->setValue(0);
        ApplyHeight(AutoSizeHeight());
    }
    TButtonGroup::DoResize();
}

void TButtonGroupEx::DoMouseDown(QMouseEvent *AEvent)
{
    TButtonGroup::DoMouseDown(AEvent);
    FHotButton = IndexOfButtonAt(AEvent->position().toPoint());
    if (AEvent->button() == Qt::MiddleButton && FHotButton >= 0 && FOnButtonMiddleClicked)
        FOnButtonMiddleClicked(this, FHotButton);
}

void TButtonGroupEx::DoClick(int AIndex)
{
    SetItemIndex(AIndex);
    TButtonGroup::DoClick(AIndex);
}

void TButtonGroupEx::PaintControl(QPainter &ACanvas)
{
    const QRect client = viewport()->rect();
    if (!ParentBackground())
        ACanvas.fillRect(client, Color());
    if (!FEmptyText.isEmpty()) {
        ACanvas.setFont(font());
        ACanvas.setPen(palette().color(QPalette::WindowText));
        ACanvas.drawText(client.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FEmptyText);
    }
    if (ButtonCount() > 0)
        PaintButtons(ACanvas);
    if (ButtonCount() == 0 && FAutoSize)
        return;
    const int w = client.width(), h = client.height();
    ACanvas.setPen(QPen(FBorderColor, 1));
    ACanvas.setRenderHint(QPainter::Antialiasing, false);
    if (BevelEdges() & beBottom)
        ACanvas.drawLine(0, h - 1, w - 1, h - 1);
    if (BevelEdges() & beTop)
        ACanvas.drawLine(0, 1, w - 1, 1);
    if (BevelEdges() & beLeft)
        ACanvas.drawLine(1, 0, 1, h - 1);
    if (BevelEdges() & beRight)
        ACanvas.drawLine(w - 1, 0, w - 1, h - 1);
}

void TButtonGroupEx::DrawGlass(QPainter &ACanvas, const QRect &ARect, const QColor &AFill) const
{
    const int rows = ARect.height();
    for (int r = 0; r < rows; ++r)
        ACanvas.fillRect(QRect(ARect.left(), ARect.top() + r, ARect.width(), 1), GlassRowColor(AFill, FGlassButtonColor, r, rows));
}

void TButtonGroupEx::DrawButton(int AIndex, QPainter &ACanvas, const QRect &ARect, TButtonDrawState AState)
{
    if (FOnDrawButton) {
        FOnDrawButton(this, AIndex, ACanvas, ARect, AState);
        return;
    }
    if (FOnBeforeDrawButton)
        FOnBeforeDrawButton(this, AIndex, ACanvas, ARect, AState);
    // Edges as left, top and exclusive right, bottom, after shrinking by one pixel all round.
    const int left = ARect.left() + 1, top = ARect.top() + 1;
    const int right = ARect.left() + ARect.width() - 1, bottom = ARect.top() + ARect.height() - 1;
    const QRect R(left, top, right - left, bottom - top);
    ACanvas.setFont(font());
    ACanvas.setRenderHint(QPainter::Antialiasing, false);

    QColor fill;
    if (AState & bdsHot)
        fill = FHotButtonColor;
    else if (AState & bdsSelected)
        fill = FSelectedButtonColor;
    else
        fill = FRegularButtonColor;
    QColor edge = fill.isValid() ? ShadowColor(fill) : QColor();
    if (FEdgeButtonColor.isValid())
        edge = FEdgeButtonColor;

    if (fill.isValid()) {
        if (FGlassButtonStyle)
            DrawGlass(ACanvas, R, fill);
        else
            ACanvas.fillRect(R, fill);
        if (edge.isValid()) {
            ACanvas.setPen(QPen(edge, 1));
            ACanvas.setBrush(Qt::NoBrush);
            ACanvas.drawRect(R.adjusted(0, 0, -1, -1));
        }
    }

    const QString caption = Item(AIndex).Caption;
    const QStringList parts = caption.split(QLatin1Char('\t'));
    const QString line1 = parts.value(0);
    const bool hasLine2 = parts.size() > 1;
    const bool hasLine3 = parts.size() > 2;
    const QString line2 = parts.value(1);
    const QString line3 = hasLine3 ? QStringList(parts.mid(2)).join(QLatin1Char('\t')) : QString();

    const QFontMetrics metrics(font());
    const int h = metrics.height();
    const int rh = bottom - top;
    int imageX = left + 4 + ((ButtonOptions() & gboFullSize) ? 4 : 0);
    int textStart;
    if (hasLine3)
        textStart = top + (rh - 3 * h) / 2;
    else if (hasLine2)
        textStart = top + (rh - 2 * h) / 2;
    else {
        int textHeight = h;
        if (FWW) {
            const int wrapLeft = imageX + (Images() ? Images()->Width() + 1 : 0) + FTextIndent;
            const QRect wrapRect(wrapLeft, top, qMax(1, right - 2 - wrapLeft), rh);
            textHeight = metrics.boundingRect(wrapRect, Qt::TextWordWrap, line1).height();
        }
        textStart = top + (rh - textHeight) / 2;
    }
    textStart = qMax(textStart, top);
    const bool down = AState & bdsDown;
    if (down) {
        ++textStart;
        ++imageX;
    }

    int textOffset = 0;
    if (FOnDrawIcon) {
        FOnDrawIcon(this, AIndex, ACanvas, R, AState, textOffset);
    } else if (Images() && Images()->IsValidIndex(Item(AIndex).ImageIndex)) {
        const int imageY = qMax(top, top + (rh - Images()->Height()) / 2) + (down ? 1 : 0);
        Images()->Draw(ACanvas, imageX - 1, imageY, Item(AIndex).ImageIndex);
        textOffset = Images()->Width() + 1;
    }

    const QColor mark = edge.isValid() ? ShadowColor(edge) : ShadowColor(fill.isValid() ? fill : Color());
    if (AState & bdsInsertLeft)
        ACanvas.fillRect(QRect(left - 2, top, 2, rh), mark);
    if (AState & bdsInsertTop)
        ACanvas.fillRect(QRect(left, top, right - left, 2), mark);
    if (AState & bdsInsertRight)
        ACanvas.fillRect(QRect(right, top, 2, rh), mark);
    if (AState & bdsInsertBottom)
        ACanvas.fillRect(QRect(left, bottom - 2, right - left, 2), mark);

    if (ButtonOptions() & gboShowCaptions) {
        const int textLeft = imageX + textOffset + FTextIndent;
        const QRect textRect(textLeft, textStart, qMax(0, right - 2 - textLeft), qMax(0, bottom - 1 - textStart));
        if (FOnDrawText) {
            FOnDrawText(this, AIndex, ACanvas, textRect, AState);
        } else {
            ACanvas.setPen(palette().color(QPalette::WindowText));
            auto drawLine = [&](const QRect &ARect, const QString &AText, bool AWrap) {
                if (AWrap)
                    ACanvas.drawText(ARect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, AText);
                else
                    ACanvas.drawText(ARect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                                     ACanvas.fontMetrics().elidedText(AText, Qt::ElideRight, ARect.width()));
            };
            drawLine(textRect, line1, FWW && !hasLine2);
            if (hasLine2) {
                QFont normal = font();
                normal.setBold(false);
                normal.setItalic(false);
                normal.setUnderline(false);
                normal.setStrikeOut(false);
                ACanvas.setFont(normal);
                const QRect r2(textRect.left(), textStart + h + 3, textRect.width(), qMax(0, bottom - 1 - (textStart + h + 3)));
                drawLine(r2, line2, FWW);
                if (hasLine3) {
                    const QRect r3(textRect.left(), r2.top() + h, textRect.width(), qMax(0, bottom - 1 - (r2.top() + h)));
                    drawLine(r3, line3, FWW);
                }
                ACanvas.setFont(font());
            }
        }
    }
    if (FOnAfterDrawButton)
        FOnAfterDrawButton(this, AIndex, ACanvas, ARect, AState);
}
