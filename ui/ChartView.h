// A line chart on QPainter: line series with circle pointers, a linear or logarithmic bottom axis with a
// title, and a double-click signal. Series are decimated to the pixel width, so large series stay fast.
#pragma once

#include "library/Kocanvas.h"

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace ui {

struct ChartPoint {
    double x = 0;
    double y = 0;
};

// Where the data ranges land on the widget.
struct AxisMap {
    QRectF plot;
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
    bool logX = false;
    friend bool operator==(const AxisMap&, const AxisMap&) = default;

    // false for points the axis cannot show (x <= 0 on a logarithmic axis, values that are not finite)
    bool shows(const ChartPoint& p) const;
    QPointF toScreen(const ChartPoint& p) const;
};

// The screen points of a series reduced to at most four per pixel column (the first, the lowest, the
// highest and the last point of each run of points in one column, in series order), which keeps every
// column's extremes; points the axis cannot show are skipped.
std::vector<QPointF> decimate(const std::vector<ChartPoint>& points, const AxisMap& map);

class ChartView;

class ChartSeries {
public:
    explicit ChartSeries(ko::TColor color = ko::clBlack) : color_(color) {}

    ko::TColor color() const { return color_; }
    void setColor(ko::TColor color);
    bool isVisible() const { return visible_; }
    void setVisible(bool visible);
    void addXY(double x, double y);
    const std::vector<ChartPoint>& points() const { return points_; }

private:
    friend class ChartView;
    void changed();

    // the extent of the finite points, and of those a logarithmic axis shows
    struct Bounds {
        double xMin = std::numeric_limits<double>::infinity(), xMax = -std::numeric_limits<double>::infinity();
        double yMin = std::numeric_limits<double>::infinity(), yMax = -std::numeric_limits<double>::infinity();
        void add(const ChartPoint& p);
    };

    ChartView* chart_ = nullptr;
    ko::TColor color_;
    Bounds linear_;
    Bounds positive_;
    bool visible_ = true;
    std::vector<ChartPoint> points_;
    // the decimated screen points for cacheMap_, valid while cached_
    std::vector<QPointF> cache_;
    AxisMap cacheMap_;
    bool cached_ = false;
};

class ChartView : public QWidget {
    Q_OBJECT
public:
    explicit ChartView(QWidget* parent = nullptr);
    ~ChartView() override;

    // Takes the series over and draws it from now on.
    ChartSeries* addSeries(std::unique_ptr<ChartSeries> series);
    int seriesCount() const { return static_cast<int>(series_.size()); }
    ChartSeries* series(int index) const { return series_.at(index).get(); }

    void setLogarithmic(bool logarithmic);
    bool isLogarithmic() const { return logarithmic_; }
    void setBottomTitle(const std::string& title);
    const std::string& bottomTitle() const { return bottomTitle_; }
    // The height at the bottom edge that controls over the chart take: the axis and its labels stay
    // above it. 0 at first.
    void setBottomBand(int height);

    // The axis ranges of the visible series for the widget's current size.
    AxisMap axisMap() const;

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class ChartSeries;
    const std::vector<QPointF>& screenPoints(ChartSeries& series, const AxisMap& map);
    void drawAxes(QPainter& painter, const AxisMap& map);

    std::vector<std::unique_ptr<ChartSeries>> series_;
    bool logarithmic_ = false;
    std::string bottomTitle_;
    int bottomBand_ = 0;
};

} // namespace ui
