#include "app/controls/Zentu.Control.ButtonGroupBase.h"
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

TButtonGroup::TButtonGroup(QWidget *AParent) : QAbstractScrollArea(AParent)
{
    FColor = palette().color(QPalette::Button);
    setFrameShape(QFrame::StyledPanel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(FButtonHeight);
}

int TButtonGroup::AddItem(const TGrpButtonItem &AItem)
{
    FItems.append(AItem);
    DoResize();
    UpdateScrollRange();
    viewport()->update();
    return ButtonCount() - 1;
}

void TButtonGroup::RemoveItem(int AIndex)
{
    if (!IsValidIndex(AIndex))
        return;
    FItems.removeAt(AIndex);
    auto shift = [AIndex](int &AValue) {
        if (AValue == AIndex)
            AValue = -1;
        else if (AValue > AIndex)
            --AValue;
    };
    shift(FItemIndex);
    shift(FHoverIndex);
    shift(FDownIndex);
    shift(FFocusIndex);
    DoResize();
    UpdateScrollRange();
    viewport()->update();
}

void TButtonGroup::ClearItems()
{
    FItems.clear();
    FItemIndex = FHoverIndex = FDownIndex = FFocusIndex = -1;
    DoResize();
    UpdateScrollRange();
    viewport()->update();
}

void TButtonGroup::SetItemIndex(int AValue)
{
    // Only a group keeps a selected button.
    const int value = (FButtonOptions & gboGroupStyle) && IsValidIndex(AValue) ? AValue : -1;
    if (value == FItemIndex)
        return;
    FItemIndex = value;
    viewport()->update();
}

void TButtonGroup::SetButtonWidth(int AValue)
{
    FButtonWidth = qMax(1, AValue);
    DoResize();
    UpdateScrollRange();
    viewport()->update();
}

void TButtonGroup::SetButtonHeight(int AValue)
{
    FButtonHeight = qMax(1, AValue);
    verticalScrollBar()->setSingleStep(FButtonHeight);
    DoResize();
    UpdateScrollRange();
    viewport()->update();
}

void TButtonGroup::SetButtonOptions(TGrpButtonOptions AValue)
{
    FButtonOptions = AValue;
    if (!(FButtonOptions & gboGroupStyle))
        FItemIndex = -1;
    DoResize();
    UpdateScrollRange();
    viewport()->update();
}

void TButtonGroup::SetImages(const TImageList *AValue)
{
    FImages = AValue;
    viewport()->update();
}

void TButtonGroup::SetBorderStyle(TBorderStyle AValue)
{
    FBorderStyle = AValue;
    setFrameShape(AValue == bsSingle ? QFrame::StyledPanel : QFrame::NoFrame);
    DoResize();
    viewport()->update();
}

void TButtonGroup::SetBevelEdges(TBevelEdges AValue)
{
    FBevelEdges = AValue;
    DoResize();
    viewport()->update();
}

void TButtonGroup::SetBevelKind(TBevelKind AValue)
{
    FBevelKind = AValue;
    DoResize();
    viewport()->update();
}

void TButtonGroup::SetParentBackground(bool AValue)
{
    FParentBackground = AValue;
    viewport()->update();
}

void TButtonGroup::SetColor(const QColor &AValue)
{
    FColor = AValue;
    viewport()->update();
}

// From the widget's own geometry: a hidden widget's viewport is laid out only when it is shown.
int TButtonGroup::ClientWidth() const
{
    const QScrollBar *bar = verticalScrollBar();
    const bool barShown = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ||
                          (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && bar->maximum() > 0);
    return qMax(0, contentsRect().width() - (barShown ? bar->sizeHint().width() : 0));
}

int TButtonGroup::ColumnCount() const
{
    if (FButtonOptions & gboFullSize)
        return 1;
    return qMax(1, ClientWidth() / FButtonWidth);
}

int TButtonGroup::RowCount() const
{
    const int columns = ColumnCount();
    return (ButtonCount() + columns - 1) / columns;
}

QRect TButtonGroup::ButtonRect(int AIndex) const
{
    if (!IsValidIndex(AIndex))
        return QRect();
    const int columns = ColumnCount();
    const int width = (FButtonOptions & gboFullSize) ? ClientWidth() : FButtonWidth;
    const int x = (AIndex % columns) * width;
    const int y = (AIndex / columns) * FButtonHeight - verticalScrollBar()->value();
    return QRect(x, y, width, FButtonHeight);
}

int TButtonGroup::IndexOfButtonAt(const QPoint &APos) const
{
    for (int i = 0; i < ButtonCount(); ++i)
        if (ButtonRect(i).contains(APos))
            return i;
    return -1;
}

void TButtonGroup::ScrollIntoView(int AIndex)
{
    if (!IsValidIndex(AIndex))
        return;
    const QRect r = ButtonRect(AIndex);
    QScrollBar *bar = verticalScrollBar();
    if (r.top() < 0)
        bar->setValue(bar->value() + r.top());
    else if (r.bottom() >= viewport()->height())
        bar->setValue(bar->value() + r.bottom() - viewport()->height() + 1);
}

TButtonDrawState TButtonGroup::DrawState(int AIndex) const
{
    TButtonDrawState state = 0;
    if (AIndex == FItemIndex)
        state |= bdsSelected;
    if (AIndex == FHoverIndex)
        state |= bdsHot;
    if (AIndex == FFocusIndex && hasFocus())
        state |= bdsFocused;
    if (AIndex == FDownIndex && AIndex == FHoverIndex)
        state |= bdsDown;
    return state;
}

void TButtonGroup::UpdateScrollRange()
{
    const int content = RowCount() * FButtonHeight;
    verticalScrollBar()->setPageStep(qMax(1, viewport()->height()));
    verticalScrollBar()->setRange(0, qMax(0, content - viewport()->height()));
}

void TButtonGroup::DoClick(int AIndex)
{
    if (!IsValidIndex(AIndex))
        return;
    SetItemIndex(AIndex);
    // The handler may remove buttons; keep a copy.
    const std::function<void()> handler = FItems[AIndex].OnClick;
    if (handler)
        handler();
    if (FOnButtonClicked)
        FOnButtonClicked(this, AIndex);
}

void TButtonGroup::DrawButton(int AIndex, QPainter &ACanvas, const QRect &ARect, TButtonDrawState AState)
{
    // A plain look for a strip nobody draws: a framed button with its caption.
    ACanvas.fillRect(ARect.adjusted(1, 1, -1, -1), (AState & (bdsSelected | bdsHot)) ? palette().highlight() : palette().button());
    ACanvas.setPen(palette().color(QPalette::Mid));
    ACanvas.drawRect(ARect.adjusted(1, 1, -2, -2));
    if (FButtonOptions & gboShowCaptions) {
        ACanvas.setPen(palette().color(QPalette::ButtonText));
        ACanvas.drawText(ARect.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, FItems[AIndex].Caption);
    }
}

void TButtonGroup::PaintButtons(QPainter &ACanvas)
{
    const QRect visible = viewport()->rect();
    for (int i = 0; i < ButtonCount(); ++i) {
        const QRect r = ButtonRect(i);
        if (!r.intersects(visible))
            continue;
        ACanvas.save();
        DrawButton(i, ACanvas, r, DrawState(i));
        ACanvas.restore();
    }
}

void TButtonGroup::PaintControl(QPainter &ACanvas)
{
    if (!FParentBackground)
        ACanvas.fillRect(viewport()->rect(), FColor);
    PaintButtons(ACanvas);
}

void TButtonGroup::DoResize()
{
    UpdateScrollRange();
}

void TButtonGroup::DoMouseDown(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::LeftButton) {
        FDownIndex = IndexOfButtonAt(AEvent->position().toPoint());
        if (FDownIndex >= 0)
            FFocusIndex = FDownIndex;
        setFocus(Qt::MouseFocusReason);
        viewport()->update();
    }
}

void TButtonGroup::paintEvent(QPaintEvent *)
{
    QPainter canvas(viewport());
    PaintControl(canvas);
}

void TButtonGroup::resizeEvent(QResizeEvent *AEvent)
{
    QAbstractScrollArea::resizeEvent(AEvent);
    DoResize();
    UpdateScrollRange();
}

void TButtonGroup::mousePressEvent(QMouseEvent *AEvent)
{
    DoMouseDown(AEvent);
}

void TButtonGroup::mouseReleaseEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton)
        return;
    const int down = FDownIndex;
    FDownIndex = -1;
    viewport()->update();
    if (down >= 0 && down == IndexOfButtonAt(AEvent->position().toPoint()))
        DoClick(down);
}

void TButtonGroup::mouseMoveEvent(QMouseEvent *AEvent)
{
    const int hover = IndexOfButtonAt(AEvent->position().toPoint());
    if (hover != FHoverIndex) {
        FHoverIndex = hover;
        viewport()->update();
    }
}

void TButtonGroup::leaveEvent(QEvent *AEvent)
{
    QAbstractScrollArea::leaveEvent(AEvent);
    if (FHoverIndex != -1) {
        FHoverIndex = -1;
        viewport()->update();
    }
}

void TButtonGroup::keyPressEvent(QKeyEvent *AEvent)
{
    if (ButtonCount() == 0) {
        QAbstractScrollArea::keyPressEvent(AEvent);
        return;
    }
    int focus = FFocusIndex < 0 ? qMax(0, FItemIndex) : FFocusIndex;
    switch (AEvent->key()) {
    case Qt::Key_Left: focus = qMax(0, focus - 1); break;
    case Qt::Key_Right: focus = qMin(ButtonCount() - 1, focus + 1); break;
    case Qt::Key_Up: focus = qMax(0, focus - ColumnCount()); break;
    case Qt::Key_Down: focus = qMin(ButtonCount() - 1, focus + ColumnCount()); break;
    case Qt::Key_Home: focus = 0; break;
    case Qt::Key_End: focus = ButtonCount() - 1; break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        DoClick(focus);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(AEvent);
        return;
    }
    FFocusIndex = focus;
    ScrollIntoView(focus);
    viewport()->update();
}

void TButtonGroup::contextMenuEvent(QContextMenuEvent *AEvent)
{
    if (FPopupMenu) {
        FPopupMenu->popup(AEvent->globalPos());
        AEvent->accept();
    } else {
        AEvent->ignore();
    }
}

bool TButtonGroup::viewportEvent(QEvent *AEvent)
{
    if (AEvent->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(AEvent);
        const int index = IndexOfButtonAt(help->pos());
        if (FShowHint && index >= 0 && !FItems[index].Hint.isEmpty())
            QToolTip::showText(help->globalPos(), FItems[index].Hint, viewport(), ButtonRect(index));
        else
            QToolTip::hideText();
        return true;
    }
    if (AEvent->type() == QEvent::Leave)
        leaveEvent(AEvent);
    return QAbstractScrollArea::viewportEvent(AEvent);
}
