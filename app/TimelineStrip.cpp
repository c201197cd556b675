#include "app/TimelineStrip.h"
#include "app/LocaleFormats.h"
#include <QDate>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTime>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kLegendHeight = 16;
constexpr int kAxisHeight = 16;
constexpr int kDragThreshold = 4;
constexpr int64_t kJulianOfDayZero = 2415019;

QDate DateOfDay(int64_t ADay)
{
    return QDate::fromJulianDay(kJulianOfDayZero + ADay);
}

int64_t DayOfDate(const QDate &ADate)
{
    return ADate.toJulianDay() - kJulianOfDayZero;
}

// An hour of the axis in the locale's short time, without seconds: "14:00", "2:00 PM".
QString HourText(const QLocale &ALocale, int AHour)
{
    QString pattern = ALocale.timeFormat(QLocale::ShortFormat);
    for (const char *seconds : {":ss", ".ss", ":s", ".s"})
        pattern.remove(QLatin1String(seconds));
    pattern.remove(QLatin1Char('t'));
    return ALocale.toString(QTime(AHour, 0), pattern.trimmed());
}

QString UnitName(TBinUnit AUnit)
{
    switch (AUnit) {
    case TBinUnit::Hour: return QStringLiteral("hour");
    case TBinUnit::Day: return QStringLiteral("day");
    case TBinUnit::Week: return QStringLiteral("week");
    case TBinUnit::Month: return QStringLiteral("month");
    }
    return QString();
}

// The axis steps, finest first: each with its length in days for the spacing test.
enum class TStepKind { Hour, Day, Week, Month, Year };
struct TStep {
    TStepKind Kind;
    int Count;
    double Days;
};
const TStep kSteps[] = {
    {TStepKind::Hour, 1, 1.0 / 24},  {TStepKind::Hour, 2, 2.0 / 24},  {TStepKind::Hour, 3, 3.0 / 24},
    {TStepKind::Hour, 6, 6.0 / 24},  {TStepKind::Hour, 12, 12.0 / 24}, {TStepKind::Day, 1, 1},
    {TStepKind::Day, 2, 2},          {TStepKind::Week, 1, 7},          {TStepKind::Week, 2, 14},
    {TStepKind::Month, 1, 30.44},    {TStepKind::Month, 2, 60.9},      {TStepKind::Month, 3, 91.3},
    {TStepKind::Month, 6, 182.6},    {TStepKind::Year, 1, 365.25},     {TStepKind::Year, 2, 730.5},
    {TStepKind::Year, 5, 1826},      {TStepKind::Year, 10, 3652},      {TStepKind::Year, 25, 9131},
    {TStepKind::Year, 100, 36525},
};
} // namespace

TTimelineStrip::TTimelineStrip(QWidget *AParent) : QWidget(AParent)
{
    setFixedHeight(kLegendHeight + 40 + kAxisHeight + 4);
    setCursor(Qt::PointingHandCursor);
    // Escape reaches the strip once it was clicked; a Tab never stops here.
    setFocusPolicy(Qt::ClickFocus);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

QSize TTimelineStrip::sizeHint() const
{
    return QSize(400, height());
}

void TTimelineStrip::SetBins(const TTimelineBins &ABins)
{
    FCounts = ABins;
    FDayBins = FCounts.Bins();
    Rebin();
}

void TTimelineStrip::SetRange(bool AHasRange, TDateTime AFrom, TDateTime AUntil)
{
    FHasRange = AHasRange;
    FFrom = AFrom;
    FUntil = AUntil;
    update();
}

void TTimelineStrip::SetSelectedDay(int64_t ADay)
{
    if (ADay == FSelectedDay)
        return;
    FSelectedDay = ADay;
    update();
}

void TTimelineStrip::SetCountWord(const QString &AWord)
{
    FCountWord = AWord;
    update();
}

void TTimelineStrip::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    Rebin();
}

void TTimelineStrip::Rebin()
{
    FUnit = FCounts.UnitFor(std::max(1, BarArea().width() / MinBarWidth));
    FShown = FCounts.Bins(FUnit);
    FMax = 0;
    for (const TTimelineBin &bin : FShown)
        FMax = std::max(FMax, bin.Total);
    if (!FShown.empty()) {
        FSpanStart = FShown.front().Start;
        FSpanEnd = FShown.back().End;
    } else {
        FSpanStart = 0;
        FSpanEnd = 1;
    }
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
    return QRect(6, kLegendHeight + 2, std::max(1, width() - 12), std::max(1, height() - kLegendHeight - kAxisHeight - 4));
}

double TTimelineStrip::XOf(TDateTime AValue) const
{
    const QRect area = BarArea();
    return area.left() + (AValue - FSpanStart) * area.width() / std::max(1e-9, FSpanEnd - FSpanStart);
}

TDateTime TTimelineStrip::TimeAt(double AX) const
{
    const QRect area = BarArea();
    const double x = std::clamp(AX, double(area.left()), double(area.left() + area.width()) - 0.001);
    return FSpanStart + (x - area.left()) * (FSpanEnd - FSpanStart) / std::max(1, area.width());
}

int TTimelineStrip::BinAt(int AX) const
{
    const QRect area = BarArea();
    if (FShown.empty() || AX < area.left() || AX > area.right())
        return -1;
    const TDateTime t = TimeAt(AX);
    const auto it = std::upper_bound(FShown.begin(), FShown.end(), t,
                                     [](TDateTime AValue, const TTimelineBin &ABin) { return AValue < ABin.End; });
    return it == FShown.end() ? int(FShown.size()) - 1 : int(it - FShown.begin());
}

QStringList TTimelineStrip::LegendNames() const
{
    std::array<bool, BrowserIDCount + 1> present{};
    for (const TTimelineBin &bin : FShown)
        for (size_t slot = 0; slot < present.size(); ++slot)
            present[slot] = present[slot] || bin.PerBrowser[slot] > 0;
    QStringList names;
    for (int slot = 1; slot <= BrowserIDCount; ++slot)
        if (present[size_t(slot)])
            names << BrowserNames[TBrowserID(slot - 1)];
    if (present[0])
        names << QStringLiteral("Other");
    return names;
}

std::vector<TTimelineStrip::TTick> TTimelineStrip::Ticks(const QFontMetrics &AMetrics) const
{
    const QLocale &locale = FormatSettings().Locale;
    const double pxPerDay = BarArea().width() / std::max(1e-9, FSpanEnd - FSpanStart);
    auto sampleWidth = [&](TStepKind AKind) {
        switch (AKind) {
        case TStepKind::Hour: return AMetrics.horizontalAdvance(HourText(locale, 23));
        case TStepKind::Day: return AMetrics.horizontalAdvance(QStringLiteral("28"));
        case TStepKind::Week: return AMetrics.horizontalAdvance(locale.toString(QDate(2024, 9, 28), QStringLiteral("d MMM")));
        case TStepKind::Month: return AMetrics.horizontalAdvance(locale.standaloneMonthName(9, QLocale::ShortFormat));
        case TStepKind::Year: return AMetrics.horizontalAdvance(QStringLiteral("2088"));
        }
        return 0;
    };
    const TStep *step = &kSteps[std::size(kSteps) - 1];
    for (const TStep &candidate : kSteps)
        if (candidate.Days * pxPerDay >= sampleWidth(candidate.Kind) + 12) {
            step = &candidate;
            break;
        }
    std::vector<TTick> ticks;
    const int64_t firstDay = int64_t(std::floor(FSpanStart)), lastDay = int64_t(std::ceil(FSpanEnd));
    auto add = [&](TDateTime AAt, const QString &AText, bool AMajor) {
        if (AAt >= FSpanStart && AAt < FSpanEnd)
            ticks.push_back({AAt, AText, AMajor});
    };
    // The major labels give the context of the minor ones: the day of hours, the month of
    // days and weeks, the year of months.
    auto monthText = [&](const QDate &ADate) {
        return locale.standaloneMonthName(ADate.month(), QLocale::ShortFormat) + QLatin1Char(' ') + QString::number(ADate.year());
    };
    switch (step->Kind) {
    case TStepKind::Hour:
        for (int64_t day = firstDay; day <= lastDay; ++day) {
            add(double(day), locale.toString(DateOfDay(day), QStringLiteral("ddd d MMM")), true);
            for (int hour = step->Count; hour < 24; hour += step->Count)
                add(day + hour / 24.0, HourText(locale, hour), false);
        }
        break;
    case TStepKind::Day:
    case TStepKind::Week:
        for (int64_t day = firstDay; day <= lastDay; ++day) {
            const QDate date = DateOfDay(day);
            if (date.day() == 1)
                add(double(day), monthText(date), true);
            else if (step->Kind == TStepKind::Day ? (day - firstDay) % step->Count == 0
                                                   : day == TTimelineBins::WeekStart(day) &&
                                                         ((day - TTimelineBins::WeekStart(firstDay)) / 7) % step->Count == 0)
                add(double(day), step->Kind == TStepKind::Day ? QString::number(date.day())
                                                              : locale.toString(date, QStringLiteral("d MMM")),
                    false);
        }
        break;
    case TStepKind::Month:
        for (int64_t day = TTimelineBins::MonthStart(firstDay); day <= lastDay; day = TTimelineBins::NextMonthStart(day)) {
            const QDate date = DateOfDay(day);
            if (date.month() == 1)
                add(double(day), QString::number(date.year()), true);
            else if ((date.month() - 1) % step->Count == 0)
                add(double(day), locale.standaloneMonthName(date.month(), QLocale::ShortFormat), false);
        }
        break;
    case TStepKind::Year:
        for (int year = DateOfDay(firstDay).year(); year <= DateOfDay(lastDay).year(); ++year)
            if (year % step->Count == 0)
                add(double(DayOfDate(QDate(year, 1, 1))), QString::number(year), false);
        break;
    }
    // What the first tick belongs to is said at the left edge too, unless a major tick is there.
    const QDate first = DateOfDay(int64_t(std::floor(FSpanStart)));
    QString context;
    switch (step->Kind) {
    case TStepKind::Hour: context = locale.toString(first, QStringLiteral("ddd d MMM yyyy")); break;
    case TStepKind::Day:
    case TStepKind::Week: context = monthText(first); break;
    case TStepKind::Month: context = QString::number(first.year()); break;
    case TStepKind::Year: break;
    }
    // A major tick near the left edge says it already.
    auto firstMajor = std::find_if(ticks.begin(), ticks.end(), [](const TTick &ATick) { return ATick.Major; });
    const bool near = firstMajor != ticks.end() &&
                      XOf(firstMajor->At) - XOf(FSpanStart) < AMetrics.horizontalAdvance(context) + 40;
    if (!context.isEmpty() && !near)
        ticks.insert(ticks.begin(), {FSpanStart, context, true});
    return ticks;
}

void TTimelineStrip::PaintAxis(QPainter &APainter, const QRect &AArea)
{
    QFont font = this->font();
    const QFontMetrics metrics(font);
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    const std::vector<TTick> ticks = Ticks(boldMetrics);
    const int baseline = AArea.bottom() + 1;
    const int textTop = baseline + 3;
    // Major labels are placed first; a minor one that would touch a placed label is left out.
    std::vector<std::pair<int, int>> placed;
    auto fits = [&placed](int ALeft, int ARight) {
        for (const auto &[left, right] : placed)
            if (ALeft < right + 6 && ARight + 6 > left)
                return false;
        return true;
    };
    for (int pass = 0; pass < 2; ++pass)
        for (const TTick &tick : ticks) {
            if (tick.Major != (pass == 0))
                continue;
            const int x = int(std::lround(XOf(tick.At)));
            const QFontMetrics &m = tick.Major ? boldMetrics : metrics;
            const int w = m.horizontalAdvance(tick.Text);
            const int left = std::min(x + 2, width() - 2 - w);
            if (!fits(left, left + w))
                continue;
            placed.push_back({left, left + w});
            APainter.setPen(tick.Major ? QColor(0x50, 0x50, 0x50) : QColor(0xA0, 0xA0, 0xA4));
            APainter.drawLine(x, baseline, x, baseline + (tick.Major ? 12 : 4));
            if (tick.Major && x > AArea.left()) {
                APainter.setPen(QColor(0xE4, 0xE4, 0xE8));
                APainter.drawLine(x, AArea.top(), x, AArea.bottom());
            }
            APainter.setFont(tick.Major ? bold : font);
            APainter.setPen(tick.Major ? QColor(0x20, 0x20, 0x20) : QColor(0x50, 0x50, 0x50));
            APainter.drawText(QRect(left, textTop, w + 1, kAxisHeight - 2), Qt::AlignLeft | Qt::AlignVCenter, tick.Text);
        }
    APainter.setFont(font);
}

void TTimelineStrip::PaintLegend(QPainter &APainter)
{
    int total = 0;
    std::array<int, BrowserIDCount + 1> perBrowser{};
    for (const TTimelineBin &bin : FShown) {
        total += bin.Total;
        for (size_t slot = 0; slot < perBrowser.size(); ++slot)
            perBrowser[slot] += bin.PerBrowser[slot];
    }
    const QFontMetrics metrics(font());
    APainter.setPen(QColor(0x20, 0x20, 0x20));
    const QString title = QStringLiteral("%1 %2, by %3").arg(FormatSettings().Locale.toString(total), FCountWord, UnitName(FUnit));
    const int titleWidth = metrics.horizontalAdvance(title);
    APainter.drawText(QRect(6, 1, titleWidth + 1, kLegendHeight), Qt::AlignLeft | Qt::AlignVCenter, title);
    // The browsers, right-aligned, as many as there is room for.
    int right = width() - 6;
    for (int slot = BrowserIDCount; slot >= 0; --slot) {
        if (perBrowser[size_t(slot)] == 0)
            continue;
        const QString name = slot == 0 ? QStringLiteral("Other") : BrowserNames[TBrowserID(slot - 1)];
        const int w = metrics.horizontalAdvance(name);
        const int left = right - w - 12;
        if (left < titleWidth + 20)
            break;
        APainter.fillRect(QRect(left, kLegendHeight / 2 - 3, 8, 8), BrowserColor(slot));
        APainter.drawText(QRect(left + 12, 1, w + 1, kLegendHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
        right = left - 10;
    }
}

void TTimelineStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = BarArea();
    if (FShown.empty() || FMax == 0) {
        painter.setPen(QColor(0xA0, 0xA0, 0xA4));
        painter.drawLine(area.left(), area.bottom() + 1, area.right(), area.bottom() + 1);
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("No %1 with a time to show").arg(FCountWord));
        return;
    }
    PaintLegend(painter);
    PaintAxis(painter, area);
    painter.setPen(Qt::NoPen);
    for (const TTimelineBin &bin : FShown) {
        if (bin.Total == 0)
            continue;
        const int left = int(std::lround(XOf(bin.Start))), right = int(std::lround(XOf(bin.End)));
        const int width = std::max(1, right - left - (right - left > 3 ? 1 : 0));
        // Every bar with records stands out of the base line, however busy the busiest.
        const int height = std::max(2, int(std::lround(double(area.height()) * bin.Total / FMax)));
        int bottom = area.bottom() + 1;
        int below = 0;
        for (int slot = 0; slot <= BrowserIDCount; ++slot) {
            const int count = bin.PerBrowser[size_t(slot)];
            if (count == 0)
                continue;
            below += count;
            const int top = area.bottom() + 1 - int(std::lround(double(height) * below / bin.Total));
            if (bottom - top > 0) {
                painter.setBrush(BrowserColor(slot));
                painter.drawRect(left, top, width, bottom - top);
            }
            bottom = top;
        }
    }
    painter.setPen(QColor(0xA0, 0xA0, 0xA4));
    painter.drawLine(area.left(), area.bottom() + 1, area.right(), area.bottom() + 1);
    // The selected day over the bars, wide enough to be seen among a thousand days.
    if (FSelectedDay >= 0 && FSelectedDay + 1 > FSpanStart && FSelectedDay < FSpanEnd) {
        const int left = int(XOf(double(FSelectedDay))), right = int(XOf(double(FSelectedDay + 1)));
        const int w = std::max(5, right - left);
        const int x = right - left < 5 ? (left + right) / 2 - 2 : left;
        const QColor mark(0xD0, 0x60, 0x00);
        painter.fillRect(QRect(x, area.top(), w, area.height() + 1), QColor(0xFF, 0xB0, 0x40, 0x60));
        painter.fillRect(QRect(x, area.top(), w, 2), mark);
        painter.fillRect(QRect(x, area.bottom() - 1, w, 3), mark);
    }
    // The brush: the range in force, or the one being dragged; outside it the bars are dimmed.
    double from = 0, to = 0;
    bool brush = false;
    if (FDragging) {
        from = std::min(FPressX, FDragX);
        to = std::max(FPressX, FDragX);
        brush = true;
    } else if (FHasRange) {
        from = std::max(double(area.left()), XOf(FFrom));
        to = std::min(double(area.left() + area.width()), XOf(FUntil));
        brush = to > from;
        if (!brush) {
            from = to = area.left();
            brush = true;
        }
    }
    if (brush) {
        const QColor dim(0xFF, 0xFF, 0xFF, 0xB0);
        painter.fillRect(QRectF(area.left(), area.top(), from - area.left(), area.height()), dim);
        painter.fillRect(QRectF(to, area.top(), area.left() + area.width() - to, area.height()), dim);
        painter.setPen(QPen(QColor(0x00, 0x80, 0xC0), 1));
        painter.setBrush(QColor(0x00, 0x80, 0xC0, 0x20));
        painter.drawRect(QRectF(from, area.top(), std::max(1.0, to - from), area.height()));
    }
}

void TTimelineStrip::mousePressEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton)
        return;
    FPressed = true;
    FDragging = false;
    FPressX = FDragX = AEvent->position().x();
}

void TTimelineStrip::mouseMoveEvent(QMouseEvent *AEvent)
{
    if (!FPressed)
        return;
    FDragX = std::clamp(AEvent->position().x(), double(BarArea().left()), double(BarArea().left() + BarArea().width()));
    if (!FDragging && std::abs(FDragX - FPressX) >= kDragThreshold)
        FDragging = true;
    if (FDragging)
        update();
}

void TTimelineStrip::mouseReleaseEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton || !FPressed)
        return;
    FPressed = false;
    if (FDragging) {
        FDragging = false;
        update();
        if (FShown.empty() || !FOnRangeChosen)
            return;
        const TDateTime a = TimeAt(std::min(FPressX, FDragX)), b = TimeAt(std::max(FPressX, FDragX));
        FOnRangeChosen(TTimelineBins::DayOf(a), TTimelineBins::DayOf(b));
        return;
    }
    const int i = BinAt(int(AEvent->position().x()));
    if (i >= 0 && FOnBinClicked)
        FOnBinClicked(FShown[size_t(i)]);
}

void TTimelineStrip::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::LeftButton && FOnRangeCleared)
        FOnRangeCleared();
}

void TTimelineStrip::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        const bool dragging = FDragging;
        FPressed = FDragging = false;
        update();
        if (!dragging && FHasRange && FOnRangeCleared)
            FOnRangeCleared();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

QString TTimelineStrip::BinText(const TTimelineBin &ABin) const
{
    const QLocale &locale = FormatSettings().Locale;
    QString when;
    switch (FUnit) {
    case TBinUnit::Hour: {
        const int hour = int(std::lround((ABin.Start - double(ABin.FirstDay)) * 24));
        when = QStringLiteral("%1, %2").arg(FormatShortDate(double(ABin.FirstDay)),
                                            HourText(locale, hour % 24));
        break;
    }
    case TBinUnit::Day: when = FormatShortDate(double(ABin.FirstDay)); break;
    case TBinUnit::Week: when = QStringLiteral("Week of %1").arg(FormatShortDate(double(ABin.FirstDay))); break;
    case TBinUnit::Month: {
        const QDate date = DateOfDay(ABin.FirstDay);
        when = locale.standaloneMonthName(date.month(), QLocale::LongFormat) + QLatin1Char(' ') + QString::number(date.year());
        break;
    }
    }
    return QStringLiteral("%1: %2 %3").arg(when, locale.toString(ABin.Total), FCountWord);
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
        QString text = BinText(FShown[size_t(i)]);
        text += QStringLiteral("\nDrag across the strip to show a range of days; double-click to show all.");
        QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(AEvent);
}
