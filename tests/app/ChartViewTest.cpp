/*
 * Checks the chart from its arithmetic up to its pixels. The decimation tests map points by hand
 * and compare them with what decimate returns, without a widget; the view tests fill a chart with
 * series and look at its axis ranges, at an offscreen rendering or at its double click signal.
 * Only the view tests need the application object, and they ask for it before they create the
 * chart.
 */
#include "ui/ChartView.h"

#include "app/AppFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <cmath>
#include <limits>
#include <map>

namespace {

void ensureApp() { app::test::qtApp(); }

// The plot starts at the origin, so a screen x is also a pixel column: with width 100 and xMax
// 200, x = 150 falls at column 75.
ui::AxisMap linearMap(double width, double xMax)
{
    ui::AxisMap map;
    map.plot = QRectF(0, 0, width, 100);
    map.xMin = 0;
    map.xMax = xMax;
    map.yMin = -1;
    map.yMax = 1;
    return map;
}

// Counts exact matches only; a pixel blended with the background at a curve's edge does not count.
int pixelsOf(const QImage& image, QColor color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color)
                ++n;
    return n;
}

QImage render(ui::ChartView& chart)
{
    // The size is set first because the image takes its dimensions from the chart.
    chart.resize(400, 300);
    QImage image(chart.size(), QImage::Format_RGB32);
    chart.render(&image);
    return image;
}

} // namespace

TEST(ChartDecimate, KeepsEveryColumnsExtremesWithAtMostFourPoints)
{
    std::vector<ui::ChartPoint> points;
    // The points end at x = 199.99 and a column covers 2 units, so about 200 points share it. The
    // sine repeats after some 17 points, which gives every column many peaks to choose from.
    for (int i = 0; i < 20000; ++i)
        points.push_back({i / 100.0, std::sin(i * 0.37)});
    ui::AxisMap map = linearMap(100, 200);
    std::vector<QPointF> out = ui::decimate(points, map);

    std::map<int, std::pair<double, double>> expected; // column -> screen y range of the input
    for (const ui::ChartPoint& p : points) {
        QPointF s = map.toScreen(p);
        // The first point of a column sets both ends of its range; for a later one try_emplace
        // leaves the entry alone and the next two lines widen it.
        auto [it, fresh] = expected.try_emplace(static_cast<int>(std::floor(s.x())), s.y(), s.y());
        it->second.first = std::min(it->second.first, s.y());
        it->second.second = std::max(it->second.second, s.y());
    }
    std::map<int, std::pair<double, double>> got;
    std::map<int, int> perColumn;
    for (const QPointF& s : out) {
        int column = static_cast<int>(std::floor(s.x()));
        auto [it, fresh] = got.try_emplace(column, s.y(), s.y());
        it->second.first = std::min(it->second.first, s.y());
        it->second.second = std::max(it->second.second, s.y());
        ++perColumn[column];
    }
    // The doubles are compared exactly, so decimate has to pass on mapped input points; averaged
    // or interpolated extremes would fail.
    EXPECT_EQ(got, expected);
    for (const auto& [column, n] : perColumn)
        EXPECT_LE(n, 4) << "column " << column;
    EXPECT_LE(out.size(), 4u * expected.size());
}

TEST(ChartDecimate, SkipsPointsTheAxisCannotShow)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // On the logarithmic axis -1 and 0 have no place and 10 has no y, which leaves 1, 100 and
    // 1000. The axis spans three decades, so 100 lies two thirds along it.
    std::vector<ui::ChartPoint> points{{-1, 0}, {0, 0.5}, {1, 0}, {10, nan}, {100, 1}, {1000, -1}};
    ui::AxisMap map = linearMap(1000, 1000);
    map.logX = true;
    map.xMin = 1;
    std::vector<QPointF> out = ui::decimate(points, map);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_DOUBLE_EQ(out[0].x(), 0);
    EXPECT_DOUBLE_EQ(out[1].x(), 1000.0 * 2 / 3);
    EXPECT_DOUBLE_EQ(out[2].x(), 1000);

    map.logX = false;
    map.xMin = -1;
    EXPECT_EQ(ui::decimate(points, map).size(), 5u); // only the NaN goes on a linear axis
}

TEST(ChartView, AxisRangeCoversVisibleSeriesAndOnlyPositiveTimesWhenLogarithmic)
{
    ensureApp();
    ui::ChartView chart;
    auto a = std::make_unique<ui::ChartSeries>(0x0000FF);
    for (double x : {-5.0, 0.0, 2.0, 50.0})
        a->addXY(x, x * 2);
    auto b = std::make_unique<ui::ChartSeries>(0x00FF00);
    b->addXY(500, 7000);
    chart.addSeries(std::move(a));
    // The chart owns the series after the move and b is empty, so the returned pointer is the way
    // to reach it.
    ui::ChartSeries* hidden = chart.addSeries(std::move(b));
    hidden->setVisible(false);

    ui::AxisMap lin = chart.axisMap();
    EXPECT_EQ(lin.xMin, -5);
    EXPECT_EQ(lin.xMax, 50);
    EXPECT_EQ(lin.yMin, -10);
    EXPECT_EQ(lin.yMax, 100);

    chart.setLogarithmic(true);
    ui::AxisMap log = chart.axisMap();
    // The points at -5 and 0 drop out of both ranges: the smallest x left is 2, and its y of 4
    // replaces -10 as yMin.
    EXPECT_EQ(log.xMin, 2);
    EXPECT_EQ(log.xMax, 50);
    EXPECT_EQ(log.yMin, 4);

    hidden->setVisible(true);
    EXPECT_EQ(chart.axisMap().xMax, 500);
    EXPECT_EQ(chart.axisMap().yMax, 7000);
}

TEST(ChartView, DrawsVisibleSeriesInTheirColourAndNothingOfHiddenOnes)
{
    ensureApp();
    ui::ChartView chart;
    chart.setBottomTitle("[ms]");
    auto s = std::make_unique<ui::ChartSeries>(0x0000FF); // red
    for (int i = 1; i <= 5000; ++i)
        s->addXY(i, std::log(i));
    ui::ChartSeries* series = chart.addSeries(std::move(s));
    // The same red as the series' 0x0000FF, since QColor takes its red first while the series
    // colour has it in the low byte.
    const QColor red(255, 0, 0);

    EXPECT_GT(pixelsOf(render(chart), red), 100);
    chart.setLogarithmic(true);
    EXPECT_GT(pixelsOf(render(chart), red), 100);
    series->setVisible(false);
    EXPECT_EQ(pixelsOf(render(chart), red), 0);
}

TEST(ChartView, LogarithmicAxisWithoutPositiveTimesDrawsNoCurve)
{
    ensureApp();
    ui::ChartView chart;
    auto s = std::make_unique<ui::ChartSeries>(0x0000FF);
    // Neither time has a logarithm, so the chart must render with no point left to take an x range
    // from.
    s->addXY(-1, 1);
    s->addXY(0, 2);
    chart.addSeries(std::move(s));
    chart.setLogarithmic(true);
    EXPECT_EQ(pixelsOf(render(chart), QColor(255, 0, 0)), 0);
}

TEST(ChartView, DoubleClickIsSignalled)
{
    ensureApp();
    ui::ChartView chart;
    int clicks = 0;
    QObject::connect(&chart, &ui::ChartView::doubleClicked, [&] { ++clicks; });
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers before it returns, so the count can be checked at once, and the event may
    // live on the stack.
    QApplication::sendEvent(&chart, &event);
    EXPECT_EQ(clicks, 1);
}
