#pragma once
#include "model/TimelineBins.h"
#include <QWidget>
#include <functional>
#include <vector>

// A strip of bars of the records the tree shows over time, each bar stacked by browser in the
// browser's colour, under a legend and over a time axis. The bar length (hour, day, week,
// month) follows the span and the width, so that bars stay readable. A click on a bar reports
// its day; a drag across the strip picks a range of days (the brush), a double-click or Escape
// drops it.
class TTimelineStrip : public QWidget {
    Q_OBJECT
public:
    explicit TTimelineStrip(QWidget *AParent = nullptr);

    void SetBins(const TTimelineBins &ABins);
    // The days (or weeks) of what is shown, oldest first.
    const std::vector<TTimelineBin> &Bins() const { return FDayBins; }
    // The bars as drawn at the present width.
    const std::vector<TTimelineBin> &ShownBins() const { return FShown; }
    TBinUnit Unit() const { return FUnit; }
    // The bar under AX, or -1.
    int BinAt(int AX) const;
    // The x of a time on the strip, and the time at an x.
    double XOf(TDateTime AValue) const;
    TDateTime TimeAt(double AX) const;

    // The date range in force, drawn as the brush; none when AHasRange is false.
    void SetRange(bool AHasRange, TDateTime AFrom, TDateTime AUntil);
    // The day of the selected row, marked; -1 for none.
    void SetSelectedDay(int64_t ADay);
    int64_t SelectedDay() const { return FSelectedDay; }
    // "records", or "visits" when every record is one visit.
    void SetCountWord(const QString &AWord);
    // The legend's entries: the browsers with a bar, in browser order.
    QStringList LegendNames() const;

    void SetOnBinClicked(const std::function<void(const TTimelineBin &)> &AHandler) { FOnBinClicked = AHandler; }
    // A brush from AFirstDay to ALastDay, both included.
    void SetOnRangeChosen(const std::function<void(int64_t, int64_t)> &AHandler) { FOnRangeChosen = AHandler; }
    void SetOnRangeCleared(const std::function<void()> &AHandler) { FOnRangeCleared = AHandler; }

    static QColor BrowserColor(int ASlot);
    QSize sizeHint() const override;

    // The smallest width of a bar: narrower ones go to a longer unit.
    static constexpr int MinBarWidth = 4;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    bool event(QEvent *AEvent) override;

private:
    struct TTick {
        TDateTime At;
        QString Text;
        bool Major;
    };
    QRect BarArea() const;
    void Rebin();
    std::vector<TTick> Ticks(const QFontMetrics &AMetrics) const;
    void PaintLegend(QPainter &APainter);
    void PaintAxis(QPainter &APainter, const QRect &AArea);
    QString BinText(const TTimelineBin &ABin) const;

    TTimelineBins FCounts;
    std::vector<TTimelineBin> FDayBins;
    std::vector<TTimelineBin> FShown;
    TBinUnit FUnit = TBinUnit::Day;
    int FMax = 0;
    TDateTime FSpanStart = 0, FSpanEnd = 1;
    bool FHasRange = false;
    TDateTime FFrom = 0, FUntil = 0;
    int64_t FSelectedDay = -1;
    QString FCountWord = QStringLiteral("records");
    // A press, and the drag from it once it has moved far enough.
    bool FPressed = false;
    bool FDragging = false;
    double FPressX = 0, FDragX = 0;
    std::function<void(const TTimelineBin &)> FOnBinClicked;
    std::function<void(int64_t, int64_t)> FOnRangeChosen;
    std::function<void()> FOnRangeCleared;
};
