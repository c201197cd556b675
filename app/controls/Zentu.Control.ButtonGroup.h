#pragma once
#include "app/controls/Zentu.Control.ButtonGroupBase.h"
#include <QColor>

using TGrpButtonDrawEvent =
    std::function<void(QObject *Sender, int Index, QPainter &Canvas, QRect Rect, TButtonDrawState State)>;
using TGrpButtonDrawIconEvent = std::function<void(QObject *Sender, int Index, QPainter &Canvas, QRect Rect,
                                                   TButtonDrawState State, int &TextOffset)>;

// The lightness scale of the platform's HLS conversion runs from 0 to 240.
struct THLSColor {
    int H = 0, L = 0, S = 0;
};
THLSColor ColorRGBToHLS(const QColor &AColor);
QColor ColorHLSToRGB(const THLSColor &AColor);
// AColor with its lightness moved by ADelta on the 0-240 scale, clamped.
QColor ColorAdjustLightness(const QColor &AColor, int ADelta);
// The shadow of a colour: lightness lowered by 50.
QColor ShadowColor(const QColor &AColor);
// Per channel (AC * AX + (255 - AC) * AY) / 256, truncated; AC from 0 to 255.
QColor BlendColors(const QColor &AX, const QColor &AY, int AC);
// The colour of pixel row ARow of a glass-filled button ARowCount rows high.
QColor GlassRowColor(const QColor &AFill, const QColor &AGlass, int ARow, int ARowCount);

// A button group with its own button look: colours for regular, hot and selected buttons,
// an edge colour, an optional glass gradient, a text indent, up to three caption lines
// (split at tabs), a height that follows the rows, and border lines along the bevel edges.
class TButtonGroupEx : public TButtonGroup {
    Q_OBJECT
public:
    explicit TButtonGroupEx(QWidget *AParent = nullptr);

    QColor RegularButtonColor() const { return FRegularButtonColor; }
    void SetRegularButtonColor(const QColor &AValue);
    QColor SelectedButtonColor() const { return FSelectedButtonColor; }
    void SetSelectedButtonColor(const QColor &AValue);
    QColor HotButtonColor() const { return FHotButtonColor; }
    void SetHotButtonColor(const QColor &AValue);
    // An invalid colour stands for "none": the edge then takes the shadow of the fill.
    QColor EdgeButtonColor() const { return FEdgeButtonColor; }
    void SetEdgeButtonColor(const QColor &AValue);
    bool GlassButtonStyle() const { return FGlassButtonStyle; }
    void SetGlassButtonStyle(bool AValue);
    QColor GlassButtonColor() const { return FGlassButtonColor; }
    void SetGlassButtonColor(const QColor &AValue);
    int TextIndent() const { return FTextIndent; }
    void SetTextIndent(int AValue);
    bool WordWrap() const { return FWW; }
    void SetWordWrap(bool AValue);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool AValue);
    QString EmptyText() const { return FEmptyText; }
    void SetEmptyText(const QString &AValue);
    QColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(const QColor &AValue);
    int HotButtonIndex() const { return FHotButton; }

    void SetOnDrawButton(const TGrpButtonDrawEvent &AHandler);
    void SetOnDrawIcon(const TGrpButtonDrawIconEvent &AHandler);
    void SetOnBeforeDrawButton(const TGrpButtonDrawEvent &AHandler) { FOnBeforeDrawButton = AHandler; }
    void SetOnAfterDrawButton(const TGrpButtonDrawEvent &AHandler) { FOnAfterDrawButton = AHandler; }
    void SetOnDrawText(const TGrpButtonDrawEvent &AHandler) { FOnDrawText = AHandler; }
    void SetOnButtonMiddleClicked(const TGrpButtonEvent &AHandler) { FOnButtonMiddleClicked = AHandler; }

    // The height added to the button rows: 6 with a single border, else 2 plus 2 for each of
    // the top and bottom bevel edges when a bevel kind is set.
    int ExtraHeight() const;
    // The height the control takes with AutoSize.
    int AutoSizeHeight() const;

    void DoClick(int AIndex) override;

protected:
    void DrawButton(int AIndex, QPainter &ACanvas, const QRect &ARect, TButtonDrawState AState) override;
    void PaintControl(QPainter &ACanvas) override;
    void DoResize() override;
    void DoMouseDown(QMouseEvent *AEvent) override;

    void ApplyHeight(int AHeight);

    QColor FRegularButtonColor;
    QColor FSelectedButtonColor;
    QColor FHotButtonColor;

private:
    void DrawGlass(QPainter &ACanvas, const QRect &ARect, const QColor &AFill) const;

    int FHotButton = -1;
    int FTextIndent = 5;
    QColor FEdgeButtonColor;
    bool FGlassButtonStyle = false;
    QColor FGlassButtonColor = Qt::white;
    bool FWW = false;
    bool FAutoSize = false;
    QString FEmptyText;
    QColor FBorderColor = QColor(0x80, 0x80, 0x80);
    TGrpButtonDrawEvent FOnBeforeDrawButton;
    TGrpButtonDrawEvent FOnAfterDrawButton;
    TGrpButtonDrawEvent FOnDrawButton;
    TGrpButtonDrawEvent FOnDrawText;
    TGrpButtonDrawIconEvent FOnDrawIcon;
    TGrpButtonEvent FOnButtonMiddleClicked;
};
