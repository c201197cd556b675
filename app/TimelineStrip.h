#pragma once
#include "model/TimelineBins.h"
#include <QWidget>
#include <functional>
#include <vector>

// A strip of bars, one per day (or week), of the visits the tree shows, each bar stacked by
// browser in the browser's colour. A click on a bar reports its first and last day.
class TTimelineStrip : public QWidget {
    Q_OBJECT
public:
    explicit TTimelineStrip(QWidget *AParent = nullptr);

    void SetBins(std::vector<TTimelineBin> ABins);
    const std::vector<TTimelineBin> &Bins() const { return FBins; }
    // The bar under AX, or -1.
    int BinAt(int AX) const;
    void SetOnBinClicked(const std::function<void(const TTimelineBin &)> &AHandler) { FOnBinClicked = AHandler; }

    static QColor BrowserColor(int ASlot);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    bool event(QEvent *AEvent) override;

private:
    QRect BarArea() const;
    std::vector<TTimelineBin> FBins;
    int FMax = 0;
    std::function<void(const TTimelineBin &)> FOnBinClicked;
};
