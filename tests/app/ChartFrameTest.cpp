/*
 * Checks the curve frame as its user sees it: the colours handed to new curves, the legend's rows
 * and tooltips, the axis title and scale, and the on/off button. The tests add curves through a
 * helper that follows the document window's steps, then read the chart, the legend boxes and the
 * buttons back from the frame. The on/off state is static and outlives a frame, so the fixture
 * resets it before each test.
 */
#include "app/Frgraf.h"

#include "app/AppFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>

namespace {

void ensureApp() { app::test::qtApp(); }

// Adds a curve the way the document window does: colour from the frame, then the series.
QCheckBox* addCurve(TFrameGraf& frame, const std::string& caption, bool logarithmic = true)
{
    // The colour has to be asked for before the series is handed over: nextColor moves on only
    // when a curve joins the frame, so asking afterwards would give the following curve's colour.
    auto series = std::make_unique<ui::ChartSeries>(frame.nextColor());
    series->addXY(1, 1);
    series->addXY(10, 2);
    return frame.addSeries(std::move(series), "[ms]", caption, logarithmic);
}

class ChartFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        // A toggle left true by an earlier test would make the first click show the curves instead
        // of hiding them.
        TFrameGraf::onOff = false;
    }
};

} // namespace

TEST_F(ChartFrame, CurvesTakeThePaletteInOrderAndWrapAfterTwentyOne)
{
    TFrameGraf frame;
    std::vector<ko::TColor> colours;
    // Twenty-two curves are one more than the palette holds, so the last, index 21, must get the
    // colour of index 0 again.
    for (int i = 0; i < 22; ++i) {
        colours.push_back(frame.nextColor());
        EXPECT_EQ(frame.nextColor(), colours.back()) << "nextColor changes nothing";
        addCurve(frame, "c" + std::to_string(i));
    }
    // A TColor keeps red in its low byte, so 0xFF0000 is blue, 0x0000FF is red and 0x808000 mixes
    // blue and green equally.
    EXPECT_EQ(colours[0], 0xFF0000u);
    EXPECT_EQ(colours[1], 0x00FF00u);
    EXPECT_EQ(colours[2], 0x0000FFu);
    EXPECT_EQ(colours[20], 0x808000u);
    EXPECT_EQ(colours[21], 0xFF0000u);
    EXPECT_EQ(frame.chart()->series(21)->color(), 0xFF0000u);
}

TEST_F(ChartFrame, TheButtonsLeaveTheAxisLabelsFreeAndCaptionsShowWholeOrAsTooltip)
{
    TFrameGraf frame;
    const std::vector<std::string> captions = {"leaf 2", "12:00:00  1.2.2024",
                                               "a description far longer than the legend is wide"};
    for (const std::string& caption : captions)
        addCurve(frame, caption);
    frame.show();
    for (QSize size : {QSize(800, 500), QSize(300, 200), QSize(1270, 880)}) {
        SCOPED_TRACE(size.width());
        frame.resize(size);
        // Pending layout events are handled here, so that the geometry read below belongs to the
        // new size.
        QApplication::processEvents();
        ui::ChartView* chart = frame.chart();
        // the tick labels of the bottom axis end 6 pixels plus a text height under the axis
        const double labelsEnd = chart->axisMap().plot.bottom() + 6 + chart->fontMetrics().height();
        EXPECT_LE(labelsEnd, frame.onOffButton()->geometry().top());
        EXPECT_LE(labelsEnd, frame.logarithmicBox()->geometry().top());
        EXPECT_EQ(frame.onOffButton()->geometry().bottomRight(), chart->rect().bottomRight());
    }
    for (QCheckBox* box : frame.legendBoxes()) {
        SCOPED_TRACE(box->text().toStdString());
        box->grab(); // painted: it decides what it cuts
        QStyleOptionButton option;
        // The room for the text comes from the style, so the expectation follows the fonts in use:
        // a caption 90 pixels wide in 80 pixels of room must have its full text as tooltip.
        option.initFrom(box);
        const int room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
        const bool whole = box->fontMetrics().horizontalAdvance(box->text()) <= room;
        EXPECT_EQ(box->toolTip(), whole ? QString() : box->text());
    }
    // Fixed outcomes for one short and one long caption, so the loop above cannot pass with all
    // captions on the same side.
    EXPECT_EQ(frame.legendBoxes()[0]->toolTip(), QString()) << "a short caption shows whole";
    EXPECT_EQ(frame.legendBoxes()[2]->toolTip().toStdString(), captions[2]);
}

TEST_F(ChartFrame, LegendRowsAreFivePixelsApartWithTheirCaptions)
{
    TFrameGraf frame;
    QCheckBox* first = addCurve(frame, "12:00:00  1.2.2024");
    QCheckBox* second = addCurve(frame, "leaf 2");
    EXPECT_EQ(first->text(), "12:00:00  1.2.2024");
    EXPECT_EQ(first->x(), 25);
    EXPECT_EQ(first->y(), 0);
    // A first box 20 pixels high fills y 0 to 19, which puts the second at 25.
    EXPECT_EQ(second->y(), first->height() + 5);
    EXPECT_TRUE(first->isChecked());
    EXPECT_EQ(frame.legendBoxes(), (std::vector<QCheckBox*>{first, second}));
}

TEST_F(ChartFrame, UncheckingALegendBoxHidesOnlyItsCurve)
{
    TFrameGraf frame;
    QCheckBox* a = addCurve(frame, "a");
    addCurve(frame, "b");
    a->setChecked(false);
    EXPECT_FALSE(frame.chart()->series(0)->isVisible());
    EXPECT_TRUE(frame.chart()->series(1)->isVisible());
    a->setChecked(true);
    EXPECT_TRUE(frame.chart()->series(0)->isVisible());
}

TEST_F(ChartFrame, TheLastCurveAddedDecidesAxisTitleAndScale)
{
    TFrameGraf frame;
    EXPECT_TRUE(frame.logarithmicBox()->isChecked());
    EXPECT_TRUE(frame.chart()->isLogarithmic());
    EXPECT_EQ(frame.chart()->bottomTitle(), "[ms]");

    auto series = std::make_unique<ui::ChartSeries>(frame.nextColor());
    frame.addSeries(std::move(series), "[s]", "npq", false);
    EXPECT_FALSE(frame.logarithmicBox()->isChecked());
    EXPECT_FALSE(frame.chart()->isLogarithmic());
    EXPECT_EQ(frame.chart()->bottomTitle(), "[s]");

    frame.logarithmicBox()->setChecked(true); // the user's switch
    EXPECT_TRUE(frame.chart()->isLogarithmic());

    // attachSeries is given neither unit nor scale, so the title of the last added curve and the
    // user's own switch both stay.
    auto attached = std::make_unique<ui::ChartSeries>(frame.nextColor());
    frame.attachSeries(std::move(attached), "older");
    EXPECT_TRUE(frame.chart()->isLogarithmic());
    EXPECT_EQ(frame.chart()->bottomTitle(), "[s]");
}

TEST_F(ChartFrame, OnOffIsSharedByEveryFrame)
{
    TFrameGraf first, second;
    addCurve(first, "a");
    addCurve(first, "b");
    addCurve(second, "c");

    // Each click applies the shared toggle to the clicked frame's curves and then flips it: false
    // hides, true shows. The four clicks here therefore hide the first frame, show the second,
    // hide the first and show it again.
    first.onOffButton()->click();
    EXPECT_FALSE(first.chart()->series(0)->isVisible());
    EXPECT_FALSE(first.chart()->series(1)->isVisible());
    EXPECT_TRUE(first.onOffButton()->isChecked()) << "the button stays pressed";

    second.onOffButton()->click(); // shows the curves of the second frame, which were visible already
    EXPECT_TRUE(second.chart()->series(0)->isVisible());
    EXPECT_FALSE(first.chart()->series(0)->isVisible());

    first.onOffButton()->click(); // the toggle is false again: hides
    EXPECT_FALSE(first.chart()->series(0)->isVisible());
    first.onOffButton()->click();
    EXPECT_TRUE(first.chart()->series(0)->isVisible());
    EXPECT_TRUE(first.legendBoxes()[1]->isChecked());
}
