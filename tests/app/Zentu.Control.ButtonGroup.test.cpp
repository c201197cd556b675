/*
 * Checks a button bar by its reported state and by the pixels it paints. The colour arithmetic is
 * tested first on plain values, without a widget. The fixture then gives each test a fresh bar
 * with buttons of 150 by 22 pixels; mouse events go straight to its viewport, and a grabbed image
 * shows the result. Every coordinate in the tests follows from those sizes, so changing them in
 * SetUp means recomputing the sample points.
 */
#include "app/controls/Zentu.Control.ButtonGroup.h"
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <gtest/gtest.h>
#include "tests/GuiTestSupport.h"

namespace {
struct Rgb {
    int r, g, b;
};

// Compares channel by channel without stopping the test, so one run reports every channel that is
// off. Alpha is not looked at.
void ExpectColor(const QColor &AActual, Rgb AExpected, const char *AWhat)
{
    EXPECT_EQ(AActual.red(), AExpected.r) << AWhat;
    EXPECT_EQ(AActual.green(), AExpected.g) << AWhat;
    EXPECT_EQ(AActual.blue(), AExpected.b) << AWhat;
}

// A bar of a known size, the way the main window sets it up, with three buttons.
class ButtonGroupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bar.SetBorderStyle(bsNone);
        bar.SetBevelKind(bkNone);
        bar.SetButtonOptions(gboGroupStyle | gboShowCaptions);
        bar.SetButtonWidth(150);
        bar.SetButtonHeight(22);
        bar.SetRegularButtonColor(Qt::white);
        bar.SetSelectedButtonColor(QColor(0xFF, 0xFF, 0xE1));
        bar.SetHotButtonColor(QColor(0xC6, 0xD3, 0xEF));
        bar.SetColor(QColor(0xF0, 0xF0, 0xF0));
        bar.resize(792, 40);
        // Comes last, after the sizes and border settings it depends on. It replaces the height of
        // 40 just given: with no buttons yet, the bar shrinks to 2.
        bar.SetAutoSize(true);
    }
    void AddButtons(int ACount)
    {
        for (int i = 0; i < ACount; ++i) {
            TGrpButtonItem item;
            item.Caption = QStringLiteral("Button %1").arg(i);
            bar.AddItem(item);
        }
    }
    QImage Render()
    {
        // Grabbing paints the viewport even though the bar is never shown, and image positions
        // match the viewport coordinates used by Press and Hover.
        return bar.viewport()->grab().toImage();
    }
    void Press(Qt::MouseButton AButton, QPoint APos)
    {
        // As Qt reports it, the press carries its own button among those held down, while the
        // release below carries none. Both are delivered synchronously, so the state can be
        // checked right after the call.
        QMouseEvent press(QEvent::MouseButtonPress, APos, bar.viewport()->mapToGlobal(APos), AButton, AButton, Qt::NoModifier);
        QApplication::sendEvent(bar.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, APos, bar.viewport()->mapToGlobal(APos), AButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar.viewport(), &release);
    }
    // A move with no button held. The button under it stays hot until another event changes that,
    // so a later Render shows the hot colour.
    void Hover(QPoint APos)
    {
        QMouseEvent move(QEvent::MouseMove, APos, bar.viewport()->mapToGlobal(APos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar.viewport(), &move);
    }
    TButtonGroupEx bar;
};
} // namespace

TEST(ButtonGroupColors, ShadowOfWhiteIsLightnessMinusFifty)
{
    // White has lightness 240 and no saturation; 190 on the 0-240 scale is 190 * 255 / 240 = 201.
    ExpectColor(ShadowColor(Qt::white), {201, 201, 201}, "shadow of white");
}

TEST(ButtonGroupColors, HlsRoundTripOfPrimaries)
{
    // The primaries reach full saturation at different hues, while black and white have no
    // saturation and therefore no hue to restore. Other colours may lose a step in the 0-240
    // scale.
    const Rgb colors[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}, {255, 255, 255}};
    for (const Rgb &c : colors)
        ExpectColor(ColorHLSToRGB(ColorRGBToHLS(QColor(c.r, c.g, c.b))), c, "round trip");
    // Pure red: lightness (255 * 240 + 255) / 510 = 120, full saturation, hue 0.
    const THLSColor red = ColorRGBToHLS(Qt::red);
    EXPECT_EQ(red.H, 0);
    EXPECT_EQ(red.L, 120);
    EXPECT_EQ(red.S, 240);
}

TEST(ButtonGroupColors, GlassGradientRows)
{
    // Fill blue, glass white, 22 rows, half = 11.
    struct GlassCase { int row; Rgb expected; const char *why; };
    // Two blends are at work, both weighted by c, which grows with the row. The first mixes the
    // glass colour into the fill; the second, only above the half, mixes it in once more. That
    // makes the visible jump from 200 in row 10 to 126 in row 11.
    const GlassCase cases[] = {
        // c = 0 twice: 255 * 255 / 256 = 254 per channel.
        {0, {254, 254, 254}, "top row nearly white"},
        // c = round(10 / 22 * 255) = 116: red (139 * 255) / 256 = 138, then with white
        // (116 * 138 + 139 * 255) / 256 = 200; blue (116 * 254 + 139 * 255) / 256 = 253.
        {10, {200, 200, 253}, "last whitened row"},
        // c = round(127.5) = 128: red (127 * 255) / 256 = 126; no whitening from row 11 on.
        {11, {126, 126, 254}, "first row below the half"},
        // c = round(21 / 22 * 255) = 243: red (12 * 255) / 256 = 11.
        {21, {11, 11, 254}, "bottom row nearly the fill"},
    };
    for (const GlassCase &c : cases)
        ExpectColor(GlassRowColor(QColor(0, 0, 255), Qt::white, c.row, 22), c.expected, c.why);
}

TEST(ButtonGroupColors, BlendIsWeightedAndTruncated)
{
    // The weights add up to 255 but the sum is divided by 256, so even full weight loses a little:
    // 200 * 255 / 256 = 199 and 100 * 255 / 256 = 99.
    ExpectColor(BlendColors(QColor(200, 100, 0), QColor(0, 0, 0), 255), {199, 99, 0}, "c = 255");
    ExpectColor(BlendColors(QColor(200, 100, 0), QColor(100, 100, 100), 0), {99, 99, 99}, "c = 0");
}

TEST(ButtonGroupSize, ExtraHeightByBorderAndBevel)
{
    struct SizeCase { TBorderStyle border; TBevelKind kind; TBevelEdges edges; int expected; };
    // The base is 2. A single border adds 4, and a bevel adds 2 for each of its top and bottom
    // edges: all edges give 2 + 4 = 6, the top alone 2 + 2 = 4. Left and right edges add no
    // height.
    const SizeCase cases[] = {
        {bsSingle, bkNone, beLeft | beTop | beRight | beBottom, 6},
        {bsNone, bkNone, beLeft | beTop | beRight | beBottom, 2},
        {bsNone, bkFlat, beLeft | beTop | beRight | beBottom, 6},
        {bsNone, bkTile, beTop, 4},
        {bsNone, bkSoft, beLeft | beRight, 2},
    };
    for (const SizeCase &c : cases) {
        TButtonGroupEx bar;
        bar.SetBorderStyle(c.border);
        bar.SetBevelKind(c.kind);
        bar.SetBevelEdges(c.edges);
        EXPECT_EQ(bar.ExtraHeight(), c.expected) << c.border << " " << c.kind << " " << c.edges;
    }
}

TEST_F(ButtonGroupTest, AutoSizeRows)
{
    EXPECT_EQ(bar.height(), 2) << "an empty bar is b high";
    AddButtons(5);
    // 792 / 150 leaves room for five whole columns, as 5 * 150 = 750 fits and 6 * 150 = 900 does
    // not.
    EXPECT_EQ(bar.ColumnCount(), 5);
    EXPECT_EQ(bar.height(), 2 + 22) << "5 buttons of 150 in 792 take one row";
    AddButtons(1);
    EXPECT_EQ(bar.height(), 2 + 2 * 22) << "the sixth starts a second row";
    // Index 5 wraps to column 0 of the second row, one button height down.
    EXPECT_EQ(bar.ButtonRect(5).topLeft(), QPoint(0, 22));
}

TEST_F(ButtonGroupTest, HotButtonFollowsEveryPress)
{
    AddButtons(3);
    EXPECT_EQ(bar.HotButtonIndex(), -1);
    // With three buttons of 150, x = 160 falls in button 1 (150 to 299), and x = 700 lies beyond
    // the last one, which ends at 449. The right button shows that hot tracking does not depend on
    // a selecting click.
    Press(Qt::RightButton, QPoint(160, 10));
    EXPECT_EQ(bar.HotButtonIndex(), 1);
    Press(Qt::RightButton, QPoint(700, 10));
    EXPECT_EQ(bar.HotButtonIndex(), -1) << "a press where there is no button";
    Press(Qt::LeftButton, QPoint(10, 10));
    EXPECT_EQ(bar.HotButtonIndex(), 0);
}

TEST_F(ButtonGroupTest, MiddleClickReportsTheButton)
{
    AddButtons(3);
    QList<int> clicked;
    bar.SetOnButtonMiddleClicked([&](QObject *, int AIndex) { clicked.append(AIndex); });
    Press(Qt::MiddleButton, QPoint(310, 10));
    // The second press hits no button and must not call the handler, not even with -1; the list
    // would show it.
    Press(Qt::MiddleButton, QPoint(700, 10));
    EXPECT_EQ(clicked, QList<int>({2}));
}

TEST_F(ButtonGroupTest, ClickSelectsAndRunsHandlers)
{
    AddButtons(3);
    QStringList calls;
    bar.Item(1).OnClick = [&] { calls << QStringLiteral("item"); };
    bar.SetOnButtonClicked([&](QObject *, int AIndex) { calls << QStringLiteral("group %1").arg(AIndex); });
    Press(Qt::LeftButton, QPoint(160, 10));
    EXPECT_EQ(bar.ItemIndex(), 1);
    // The order is part of the check: the button's own handler runs before the one of the whole
    // group.
    EXPECT_EQ(calls, QStringList({QStringLiteral("item"), QStringLiteral("group 1")}));
}

TEST_F(ButtonGroupTest, FillAndEdgeColours)
{
    AddButtons(3);
    bar.SetItemIndex(1);
    // Makes button 2 hot, so one image holds all three fills: button 0 regular, button 1 selected,
    // button 2 hot.
    Hover(QPoint(310, 10));
    const QImage image = Render();
    // Button rectangles shrink by one pixel; the frame is their outermost pixel row.
    ExpectColor(image.pixelColor(100, 4), {255, 255, 255}, "regular fill");
    ExpectColor(image.pixelColor(250, 4), {0xFF, 0xFF, 0xE1}, "selected fill");
    ExpectColor(image.pixelColor(400, 4), {0xC6, 0xD3, 0xEF}, "hot fill");
    // Button 0 covers columns 0 to 149 and rows 0 to 21. One pixel less on each side leaves 1 to
    // 148 and 1 to 20, so its frame is found in row 20 and in column 148.
    ExpectColor(image.pixelColor(100, 20), {0xA0, 0xA0, 0xA4}, "bottom edge of button 0");
    // Row 1 is also the top row of the button's frame. The darker grey here shows that the border
    // line is painted over it.
    ExpectColor(image.pixelColor(100, 1), {0x80, 0x80, 0x80}, "top border line on the second row");
    ExpectColor(image.pixelColor(148, 10), {0xA0, 0xA0, 0xA4}, "right edge of button 0");
    ExpectColor(image.pixelColor(600, 10), {0xF0, 0xF0, 0xF0}, "control colour where there is no button");
    ExpectColor(image.pixelColor(600, image.height() - 1), {0x80, 0x80, 0x80}, "bottom border line");
    ExpectColor(image.pixelColor(1, 10), {0x80, 0x80, 0x80}, "left border line on the second column");
}

TEST_F(ButtonGroupTest, EdgeNoneTakesTheShadowOfTheFill)
{
    AddButtons(1);
    bar.SetItemIndex(-1);
    // An invalid colour means that no edge colour is set. The frame is then derived from the fill,
    // here regular white because no button is selected.
    bar.SetEdgeButtonColor(QColor());
    const QImage image = Render();
    const QColor shadow = ShadowColor(Qt::white);
    ExpectColor(image.pixelColor(148, 10), {shadow.red(), shadow.green(), shadow.blue()}, "edge as the fill's shadow");
}

TEST_F(ButtonGroupTest, NoBorderLinesOnAnEmptyAutoSizedBar)
{
    // Automatic sizing has to be off for the bar to keep a height of 24, whose last row is 23.
    bar.SetAutoSize(false);
    bar.setFixedHeight(24);
    ExpectColor(Render().pixelColor(400, 23), {0x80, 0x80, 0x80}, "lines without AutoSize");
    bar.SetAutoSize(true);
    const QImage image = Render();
    // Turning it back on shrinks the empty bar to 2 rows even after the fixed height. Row 1 is now
    // the last one, where a bottom line would be.
    ASSERT_EQ(image.height(), 2);
    ExpectColor(image.pixelColor(400, 1), {0xF0, 0xF0, 0xF0}, "no lines while empty and auto-sized");
}

TEST_F(ButtonGroupTest, GlassButtonsShadeFromWhite)
{
    AddButtons(1);
    bar.SetItemIndex(-1);
    bar.SetRegularButtonColor(QColor(0, 0, 255));
    bar.SetGlassButtonStyle(true);
    const QImage image = Render();
    // The button's rectangle is rows 1 to 20 (22 less one pixel each side): 20 rows.
    const QColor top = GlassRowColor(QColor(0, 0, 255), Qt::white, 1, 20);
    const QColor bottom = GlassRowColor(QColor(0, 0, 255), Qt::white, 18, 20);
    ExpectColor(image.pixelColor(100, 2), {top.red(), top.green(), top.blue()}, "second glass row");
    ExpectColor(image.pixelColor(100, 19), {bottom.red(), bottom.green(), bottom.blue()}, "second last glass row");
}

namespace {
// The first column, from the left of a button, that holds a dark (text) pixel.
int FirstTextColumn(const QImage &AImage, int AFrom, int ATo)
{
    // Columns are the outer loop, so the first hit is the leftmost text pixel. Rows 3 to 18 stay
    // inside the frame, and the limit of 100 passes over the greys of frame (about 160) and border
    // lines (128).
    for (int x = AFrom; x < ATo; ++x)
        for (int y = 3; y < 19; ++y)
            if (qGray(AImage.pixel(x, y)) < 100)
                return x;
    // No text found; the caller's ASSERT_GT then fails instead of comparing a meaningless
    // position.
    return -1;
}

// The pixel rows holding dark pixels within the columns of one button.
QList<int> TextRows(const QImage &AImage, int AFrom, int ATo)
{
    QList<int> rows;
    for (int y = 2; y < AImage.height() - 2; ++y)
        for (int x = AFrom; x < ATo; ++x)
            if (qGray(AImage.pixel(x, y)) < 100) {
                // One dark pixel is enough, and leaving the inner loop keeps each row in the list
                // once. The rows therefore come out strictly ascending, which the counting of
                // bands relies on.
                rows.append(y);
                break;
            }
    return rows;
}
} // namespace

TEST_F(ButtonGroupTest, TextIndentMovesTheCaption)
{
    AddButtons(1);
    bar.SetItemIndex(-1);
    bar.SetTextIndent(5);
    const int at5 = FirstTextColumn(Render(), 3, 140);
    bar.SetTextIndent(20);
    const int at20 = FirstTextColumn(Render(), 3, 140);
    ASSERT_GT(at5, 0);
    // Left edge 1, image x 1 + 4, no images: the text starts at 5 + indent (plus the glyph's bearing).
    EXPECT_GE(at5, 10);
    EXPECT_LE(at5, 12);
    // The glyph's bearing is the same in both images and cancels out, so the difference is exactly
    // 20 - 5, whatever the font.
    EXPECT_EQ(at20 - at5, 15);
}

TEST_F(ButtonGroupTest, TabsSplitTheCaptionIntoThreeLines)
{
    // 22 pixels would not hold three lines of text, so this button is made taller.
    bar.SetButtonHeight(60);
    TGrpButtonItem item;
    item.Caption = QStringLiteral("TOP\tMIDDLE\tBOTTOM");
    bar.AddItem(item);
    bar.SetItemIndex(-1);
    QFont bold = bar.font();
    bold.setBold(true);
    bar.setFont(bold);
    const QImage boldImage = Render();
    QFont plain = bold;
    plain.setBold(false);
    bar.setFont(plain);
    const QImage plainImage = Render();

    // Three separate bands of text rows.
    const QList<int> rows = TextRows(boldImage, 3, 140);
    ASSERT_FALSE(rows.isEmpty());
    // The first row opens a band, and each gap in the row numbers opens another. Rows 8, 9, 10,
    // 24, 25 would make two.
    int bands = 1;
    for (int i = 1; i < rows.size(); ++i)
        if (rows[i] != rows[i - 1] + 1)
            ++bands;
    EXPECT_EQ(bands, 3);

    // Lines two and three look the same whatever the control's font style; line one does not.
    const int h = QFontMetrics(plain).height();
    // The shrunk button has 58 rows starting at 1, and the three lines are centred in it. With h =
    // 16 the text starts at 1 + (58 - 48) / 2 = 6.
    const int start = 1 + (58 - 3 * h) / 2;
    const QRect line1(0, start, 140, h);
    // Begins three rows into line two, so bold pixels of line one that reach low stay out of the
    // comparison. The height is cut by the same 3 to end with line three.
    const QRect lines23(0, start + h + 3, 140, 2 * h - 3);
    EXPECT_NE(boldImage.copy(line1), plainImage.copy(line1));
    EXPECT_EQ(boldImage.copy(lines23), plainImage.copy(lines23));
}

TEST_F(ButtonGroupTest, OwnerDrawReplacesTheButton)
{
    AddButtons(2);
    QList<int> drawn;
    bar.SetOnDrawButton([&](QObject *, int AIndex, QPainter &ACanvas, QRect ARect, TButtonDrawState) {
        drawn.append(AIndex);
        ACanvas.fillRect(ARect, Qt::green);
    });
    const QImage image = Render();
    // Both buttons, in index order and once each: the handler is called for every button of a
    // paint.
    EXPECT_EQ(drawn, QList<int>({0, 1}));
    // Pixel (0, 0) lies outside the shrunk rectangle of an ordinary button, so green there shows
    // that the handler got the full one.
    ExpectColor(image.pixelColor(0, 0), {0, 255, 0}, "owner-drawn, not shrunk");
}
