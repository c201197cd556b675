#pragma once
#include "app/controls/Zentu.Control.ImageList.h"
#include <QAbstractScrollArea>
#include <QColor>
#include <QList>
#include <QString>
#include <functional>

class QMenu;

// The state a button is drawn in: a set of these bits.
enum TButtonDrawStateFlag : unsigned {
    bdsSelected = 0x001,
    bdsHot = 0x002,
    bdsFocused = 0x004,
    bdsDown = 0x008,
    bdsDragged = 0x010,
    bdsInsertLeft = 0x020,
    bdsInsertTop = 0x040,
    bdsInsertRight = 0x080,
    bdsInsertBottom = 0x100,
};
using TButtonDrawState = unsigned;

enum TGrpButtonOption : unsigned {
    gboAllowReorder = 0x1,
    gboFullSize = 0x2,
    gboGroupStyle = 0x4,
    gboShowCaptions = 0x8,
};
using TGrpButtonOptions = unsigned;

enum TBorderStyle { bsNone, bsSingle };
enum TBevelEdge : unsigned { beLeft = 0x1, beTop = 0x2, beRight = 0x4, beBottom = 0x8 };
using TBevelEdges = unsigned;
enum TBevelKind { bkNone, bkTile, bkSoft, bkFlat };

using TGrpButtonEvent = std::function<void(QObject *Sender, int Index)>;

// One button of the strip.
struct TGrpButtonItem {
    QString Caption;
    int ImageIndex = -1;
    QString Hint;
    QObject *Data = nullptr;
    std::function<void()> OnClick;
};

// A strip of buttons laid out in a grid (left to right, then row by row) with hover and press
// tracking, a selected button, keyboard focus, vertical scrolling and hints. Subclasses draw.
class TButtonGroup : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TButtonGroup(QWidget *AParent = nullptr);

    int ButtonCount() const { return int(FItems.size()); }
    bool IsValidIndex(int AIndex) const { return AIndex >= 0 && AIndex < ButtonCount(); }
    const TGrpButtonItem &Item(int AIndex) const { return FItems[AIndex]; }
    TGrpButtonItem &Item(int AIndex) { return FItems[AIndex]; }
    int AddItem(const TGrpButtonItem &AItem);
    void RemoveItem(int AIndex);
    void ClearItems();

    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int AValue);
    int ButtonWidth() const { return FButtonWidth; }
    void SetButtonWidth(int AValue);
    int ButtonHeight() const { return FButtonHeight; }
    void SetButtonHeight(int AValue);
    TGrpButtonOptions ButtonOptions() const { return FButtonOptions; }
    void SetButtonOptions(TGrpButtonOptions AValue);
    const TImageList *Images() const { return FImages; }
    void SetImages(const TImageList *AValue);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle AValue);
    TBevelEdges BevelEdges() const { return FBevelEdges; }
    void SetBevelEdges(TBevelEdges AValue);
    TBevelKind BevelKind() const { return FBevelKind; }
    void SetBevelKind(TBevelKind AValue);
    bool ParentBackground() const { return FParentBackground; }
    void SetParentBackground(bool AValue);
    QColor Color() const { return FColor; }
    void SetColor(const QColor &AValue);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool AValue) { FShowHint = AValue; }
    QMenu *PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu *AValue) { FPopupMenu = AValue; }
    void SetOnButtonClicked(const TGrpButtonEvent &AHandler) { FOnButtonClicked = AHandler; }

    // Grid geometry, in viewport coordinates (scrolling applied).
    int ColumnCount() const;
    int RowCount() const;
    QRect ButtonRect(int AIndex) const;
    int IndexOfButtonAt(const QPoint &APos) const;
    void ScrollIntoView(int AIndex);
    int HoverIndex() const { return FHoverIndex; }
    int DownIndex() const { return FDownIndex; }
    int FocusIndex() const { return FFocusIndex; }
    // The state a button is drawn in now.
    TButtonDrawState DrawState(int AIndex) const;

    // The click step: select the button, run the item's own handler, then the group's event.
    virtual void DoClick(int AIndex);

protected:
    virtual void DrawButton(int AIndex, QPainter &ACanvas, const QRect &ARect, TButtonDrawState AState);
    virtual void PaintControl(QPainter &ACanvas);
    // Paints every button through DrawButton.
    void PaintButtons(QPainter &ACanvas);
    virtual void DoResize();
    virtual void DoMouseDown(QMouseEvent *AEvent);

    void paintEvent(QPaintEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void contextMenuEvent(QContextMenuEvent *AEvent) override;
    bool viewportEvent(QEvent *AEvent) override;

    void UpdateScrollRange();
    int ClientWidth() const;

private:
    QList<TGrpButtonItem> FItems;
    int FItemIndex = -1;
    int FButtonWidth = 24;
    int FButtonHeight = 24;
    TGrpButtonOptions FButtonOptions = gboShowCaptions;
    const TImageList *FImages = nullptr;
    TBorderStyle FBorderStyle = bsSingle;
    TBevelEdges FBevelEdges = beLeft | beTop | beRight | beBottom;
    TBevelKind FBevelKind = bkNone;
    bool FParentBackground = false;
    QColor FColor;
    bool FShowHint = false;
    QMenu *FPopupMenu = nullptr;
    TGrpButtonEvent FOnButtonClicked;
    int FHoverIndex = -1;
    int FDownIndex = -1;
    int FFocusIndex = -1;
};
