/*
 * Draws line series with round pointers over a pair of axes and keeps repaints of long series
 * cheap. Adding a point extends the running bounds of its series, and each paint merges the bounds
 * of the visible series into one AxisMap, the single source for ticks, labels and point positions.
 * The points of a series are projected and thinned out by decimate, and the result is kept with
 * the map it was made for. Changes to a series or to the chart only request a repaint; the ranges
 * are worked out anew when it comes.
 */
#include "ui/ChartView.h"

#include "ui/Guard.h"
#include "ui/QtCanvas.h"
#include "ui/Text.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

namespace {

constexpr int kMarginLeft = 60;
constexpr int kMarginRight = 15;
constexpr int kMarginTop = 10;
constexpr int kMarginBottom = 45;
constexpr int kLabelGap = 6; // from the axis to the top of its tick labels
constexpr double kPointerRadius = 3.0;

// On a logarithmic axis x must be above 0; shows() and the positive_ bounds see to that for points
// and ranges.
double axisValue(double x, bool logX) { return logX ? std::log10(x) : x; }

// Tick positions of a linear axis at 1, 2 or 5 times a power of ten, about five of them.
std::vector<double> linearTicks(double lo, double hi)
{
    std::vector<double> ticks;
    double span = hi - lo;
    if (!(span > 0) || !std::isfinite(span))
        return ticks;
    // The step is the smallest of 1, 2, 5 and 10 times the magnitude that reaches a fifth of the
    // span. For 0 to 7, raw is 1.4 and the magnitude 1, so the step is 2 and the ticks are 0, 2, 4
    // and 6.
    double raw = span / 5;
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (double f : {2.0, 5.0, 10.0})
        if (raw > step)
            step = f * magnitude;
    // each tick from its index, so that no rounding error adds up along the axis
    const double first = std::ceil(lo / step) * step;
    for (int k = 0; k < 50; ++k) {
        const double t = first + k * step;
        // The slack keeps a last tick that rounding puts just above hi: on 0 to 0.3 the third step
        // gives 0.30000000000000004.
        if (t > hi + step * 1e-9)
            break;
        // A rounding residue near zero would otherwise get a label such as 1e-17.
        ticks.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
    }
    return ticks;
}

// Decades inside [lo, hi] (values, not logarithms).
std::vector<double> logTicks(double lo, double hi)
{
    std::vector<double> ticks;
    if (!(lo > 0) || !std::isfinite(lo) || !std::isfinite(hi))
        return ticks; // no decade to count from
    // From 20 to 5000 the logarithms are about 1.3 and 3.7, so the ticks are 100 and 1000. A range
    // inside one decade, such as 20 to 50, gets none.
    const int first = static_cast<int>(std::ceil(std::log10(lo) - 1e-9));
    for (int e = first; e <= std::log10(hi) + 1e-9 && ticks.size() < 50; ++e)
        ticks.push_back(std::pow(10.0, e));
    return ticks;
}

QString number(double v) { return QString::number(v, 'g', 6); }

// AxisMap::toScreen with what every point shares worked out once, for the walk over a long series.
class Projection {
public:
    explicit Projection(const AxisMap& map)
        : map_(map), x0_(axisValue(map.xMin, map.logX)), xSpan_(axisValue(map.xMax, map.logX) - x0_),
          ySpan_(map.yMax - map.yMin)
    {
    }
    QPointF operator()(const ChartPoint& p) const
    {
        // On a logarithmic axis from 1 to 1000, x = 10 gives fx = 1/3, a third of the way across
        // the plot. Both spans must be nonzero, which axisMap() arranges by widening a range of
        // equal ends.
        double fx = (axisValue(p.x, map_.logX) - x0_) / xSpan_;
        double fy = (p.y - map_.yMin) / ySpan_;
        return {map_.plot.left() + fx * map_.plot.width(), map_.plot.bottom() - fy * map_.plot.height()};
    }

private:
    // Held by reference: the map must outlive the projection.
    const AxisMap& map_;
    // xSpan_ is initialised from x0_, so x0_ has to stay declared before it.
    double x0_, xSpan_, ySpan_;
};

} // namespace

bool AxisMap::shows(const ChartPoint& p) const
{
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return false;
    return !logX || p.x > 0;
}

QPointF AxisMap::toScreen(const ChartPoint& p) const { return Projection(*this)(p); }

std::vector<QPointF> decimate(const std::vector<ChartPoint>& points, const AxisMap& map)
{
    std::vector<QPointF> out;
    // One run of successive points in the same pixel column. lowAt and highAt are positions in the
    // series, needed to put the two extremes back in order.
    struct Run {
        QPointF first, last, low, high;
        size_t lowAt = 0, highAt = 0;
        double column = 0;
        bool open = false;
    } run;
    // Writes the open run out. Screen heights 50, 90, 20, 60 all stay, in that order; in 50, 60,
    // 90 the highest is also the first and the lowest also the last, so the comparison with
    // out.back() leaves just 50 and 90.
    auto flush = [&] {
        if (!run.open)
            return;
        out.push_back(run.first);
        // screen y grows downward: the lowest value has the largest y
        const QPointF* a = &run.low;
        const QPointF* b = &run.high;
        if (run.highAt < run.lowAt)
            std::swap(a, b);
        for (const QPointF* p : {a, b, static_cast<const QPointF*>(&run.last)})
            if (*p != out.back())
                out.push_back(*p);
    };
    const Projection toScreen(map);
    size_t index = 0;
    for (const ChartPoint& p : points) {
        ++index;
        if (!map.shows(p))
            continue;
        QPointF s = toScreen(p);
        double column = std::floor(s.x());
        // A run ends whenever the column changes, so a series that returns to an earlier column
        // starts a new run there and the line keeps its path.
        if (!run.open || column != run.column) {
            flush();
            run = {s, s, s, s, index, index, column, true};
            continue;
        }
        run.last = s;
        if (s.y() > run.low.y()) {
            run.low = s;
            run.lowAt = index;
        }
        if (s.y() < run.high.y()) {
            run.high = s;
            run.highAt = index;
        }
    }
    // No column change follows the last run, so it is written here; without a point to show, this
    // adds nothing.
    flush();
    return out;
}

void ChartSeries::setColor(ko::TColor color)
{
    // The cache holds positions only, so a new colour leaves it valid.
    color_ = color;
    changed();
}

void ChartSeries::setVisible(bool visible)
{
    if (visible_ == visible)
        return;
    visible_ = visible;
    changed();
}

void ChartSeries::Bounds::add(const ChartPoint& p)
{
    // Empty bounds start at plus and minus infinity, so the first point sets all four. Values that
    // are not finite must be kept out by the caller.
    xMin = std::min(xMin, p.x);
    xMax = std::max(xMax, p.x);
    yMin = std::min(yMin, p.y);
    yMax = std::max(yMax, p.y);
}

void ChartSeries::addXY(double x, double y)
{
    points_.push_back({x, y});
    if (std::isfinite(x) && std::isfinite(y)) {
        linear_.add({x, y});
        if (x > 0)
            positive_.add({x, y});
    }
    // Needed even when the axes stay the same: a point inside the current range leaves the map
    // equal, and the old cache would be drawn without it.
    cached_ = false;
    changed();
}

void ChartSeries::changed()
{
    // chart_ is null until addSeries, so a series can be filled before it joins a chart.
    if (chart_)
        chart_->update();
}

ChartView::ChartView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(false);
    // Tells Qt that paintEvent covers the whole widget, which its white fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

ChartView::~ChartView() = default;

// series must not be null. The returned pointer stays good as series_ grows, since the vector
// moves the owning pointers and not the series.
ChartSeries* ChartView::addSeries(std::unique_ptr<ChartSeries> series)
{
    series->chart_ = this;
    series->cached_ = false;
    series_.push_back(std::move(series));
    update();
    return series_.back().get();
}

void ChartView::setLogarithmic(bool logarithmic)
{
    if (logarithmic_ == logarithmic)
        return;
    logarithmic_ = logarithmic;
    update();
}

void ChartView::setBottomTitle(const std::string& title)
{
    bottomTitle_ = title;
    update();
}

void ChartView::setBottomBand(int height)
{
    bottomBand_ = std::max(height, 0);
    update();
}

AxisMap ChartView::axisMap() const
{
    AxisMap map;
    map.logX = logarithmic_;
    // the tick labels, drawn from 6 pixels under the axis, end above the band
    const int bottom =
        bottomBand_ > 0 ? std::max(kMarginBottom, kLabelGap + fontMetrics().height() + bottomBand_) : kMarginBottom;
    map.plot = QRectF(kMarginLeft, kMarginTop, std::max(1, width() - kMarginLeft - kMarginRight),
                      std::max(1, height() - kMarginTop - bottom));
    constexpr double inf = std::numeric_limits<double>::infinity();
    double x0 = inf, x1 = -inf, y0 = inf, y1 = -inf;
    for (const auto& s : series_) {
        if (!s->isVisible())
            continue;
        // positive_ leaves out points with x <= 0, so the range can go through log10. A series
        // without usable points has infinite bounds and changes nothing.
        const ChartSeries::Bounds& b = logarithmic_ ? s->positive_ : s->linear_;
        x0 = std::min(x0, b.xMin);
        x1 = std::max(x1, b.xMax);
        y0 = std::min(y0, b.yMin);
        y1 = std::max(y1, b.yMax);
    }
    // Still inverted: no visible series has a point to show, so the empty axes get a default
    // range.
    if (x0 > x1) {
        x0 = logarithmic_ ? 1 : 0;
        x1 = logarithmic_ ? 10 : 1;
        y0 = 0;
        y1 = 1;
    }
    // Equal ends would make the projection divide by zero. A single x of 100 becomes 10 to 1000 on
    // a logarithmic axis and 99 to 101 on a linear one, with the point in the middle.
    if (x0 == x1) {
        if (logarithmic_) {
            x0 /= 10;
            x1 *= 10;
        } else {
            x0 -= 1;
            x1 += 1;
        }
    }
    if (y0 == y1) {
        y0 -= 1;
        y1 += 1;
    }
    map.xMin = x0;
    map.xMax = x1;
    map.yMin = y0;
    map.yMax = y1;
    return map;
}

const std::vector<QPointF>& ChartView::screenPoints(ChartSeries& series, const AxisMap& map)
{
    // The whole map is the key, so a resize, a new range or a switch of the axis type renews the
    // points.
    if (!series.cached_ || !(series.cacheMap_ == map)) {
        series.cache_ = decimate(series.points(), map);
        series.cacheMap_ = map;
        series.cached_ = true;
    }
    return series.cache_;
}

void ChartView::drawAxes(QPainter& painter, const AxisMap& map)
{
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(map.plot);
    QFontMetrics metrics = painter.fontMetrics();
    std::vector<double> xTicks = map.logX ? logTicks(map.xMin, map.xMax) : linearTicks(map.xMin, map.xMax);
    for (double t : xTicks) {
        QPointF at = map.toScreen({t, map.yMin});
        painter.drawLine(at, at + QPointF(0, 4));
        QString text = number(t);
        // drawText takes the baseline, hence the ascent on top of the gap.
        painter.drawText(QPointF(at.x() - metrics.horizontalAdvance(text) / 2.0, at.y() + kLabelGap + metrics.ascent()),
                         text);
    }
    for (double t : linearTicks(map.yMin, map.yMax)) {
        QPointF at(map.plot.left(), map.toScreen({map.xMin, t}).y());
        painter.drawLine(at, at - QPointF(4, 0));
        QString text = number(t);
        painter.drawText(QPointF(at.x() - 6 - metrics.horizontalAdvance(text), at.y() + metrics.ascent() / 2.0), text);
    }
    QString title = toQString(bottomTitle_);
    painter.drawText(QPointF(map.plot.center().x() - metrics.horizontalAdvance(title) / 2.0,
                             map.plot.bottom() + 8 + 2 * metrics.height()),
                     title);
}

void ChartView::paintEvent(QPaintEvent*)
{
    guard([&] {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        AxisMap map = axisMap();
        drawAxes(painter, map);
        // Set after drawAxes, whose labels lie outside the plot, and widened by the radius so that
        // pointers on the edge are drawn whole.
        painter.setClipRect(map.plot.adjusted(-kPointerRadius, -kPointerRadius, kPointerRadius, kPointerRadius));
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (const auto& s : series_) {
            if (!s->isVisible())
                continue;
            const std::vector<QPointF>& pts = screenPoints(*s, map);
            QColor color = toQColor(s->color());
            painter.setPen(QPen(color, 1));
            painter.setBrush(Qt::NoBrush);
            if (pts.size() > 1)
                painter.drawPolyline(pts.data(), static_cast<int>(pts.size()));
            painter.setBrush(color);
            for (const QPointF& p : pts)
                painter.drawEllipse(p, kPointerRadius, kPointerRadius);
        }
    });
}

void ChartView::mouseDoubleClickEvent(QMouseEvent*)
{
    // Directly connected slots run inside the emit, so guard() catches what they throw as well.
    guard([&] { emit doubleClicked(); });
}

} // namespace ui
