// The grids' fixed columns and rows stay in place while the grid scrolls, in each kind of document window.
#include "app/AppFixture.h"
#include "app/Wsverdoluxform16.h"
#include "app/legacy/Wsverdoluxform.h"
#include "app/legacy/Wsverdoluxform10.h"
#include "document/Kovlrecord.h"
#include "library/Kofactory.h"
#include "tools/devsim/ImageBuilder.h"
#include "ui/StringGrid.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <memory>

using namespace verdolux;
using vltest::ImageBuilder;

namespace {

class FixedCells : public app::test::AppTest {
protected:
    // The factory is set up before any record is made and given back in the destructor, one call
    // for the other. A throwing registration must not fail the test, since the classes can then be
    // used all the same.
    FixedCells()
    {
        ko::initFactory();
        try {
            registerRecordClasses();
        } catch (const ko::Exception&) {
            // someone else holds the factory with the classes in it
        }
    }
    ~FixedCells() override { ko::doneFactory(); }
};

// measurements alike, so that no column that comes into view changes the rows' heights
ImageBuilder measurements(int count)
{
    ImageBuilder b;
    // The index serves as the minute of the hour, so a count above 60 would produce times that do
    // not exist.
    for (int i = 0; i < count; ++i)
        b.time(2024, 5, 1, 10, i, 0).ft(100, 10);
    return b;
}

// Lets one test body drive three window classes. The grid accessor belongs to each concrete class,
// so `grid` casts down; that holds only while `make` in the same row builds exactly that class.
struct Window {
    const char* name;
    std::function<std::unique_ptr<TDataForm>()> make;
    std::function<ui::StringGrid*(TDataForm&)> grid;
    int height; // low enough for the oldest window's rows to scroll
};

} // namespace

TEST_F(FixedCells, TheLabelsStayAtTheGridsLeftAndTheFixedRowAtItsTopWhileItScrolls)
{
    const Window windows[] = {
        {"current",
         [] {
             ko::Ref<TVlData> record(new TVerdoluxRecord16(measurements(40).bytes, nullptr));
             return std::make_unique<TVerdoluxForm16>(nullptr, record.get());
         },
         [](TDataForm& f) { return static_cast<TVerdoluxForm16&>(f).grid(); }, 400},
        {"10a to 15",
         [] {
             ko::Ref<TVerdoluxRecord15> record(new TVerdoluxRecord15(measurements(40).bytes, nullptr));
             return std::make_unique<TVerdoluxForm10a>(nullptr, record.get());
         },
         [](TDataForm& f) { return static_cast<TVerdoluxForm10a&>(f).grid(); }, 400},
        {"oldest",
         [] {
             ImageBuilder image;
             // Alternates 100, 0.5, 102, 0.5 and so on, giving 60 floats for the oldest record
             // format.
             for (int i = 0; i < 60; ++i)
                 image.floatLE(i % 2 ? 0.5f : 100.0f + i);
             ko::Ref<TVlData> record(new TVerdoluxRecord(image.bytes));
             return std::make_unique<TVerdoluxForm>(nullptr, record.get());
         },
         [](TDataForm& f) { return static_cast<TVerdoluxForm&>(f).grid(); }, 80},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        std::unique_ptr<TDataForm> form = w.make();
        form->resize(500, w.height);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ui::StringGrid* grid = w.grid(*form);
        // The viewport's rectangle is in the grid's own coordinates, as is the grabbed image, so
        // it can be used to cut the image. It also leaves out the scroll bars, whose moving
        // handles would make the pictures differ even if no cell had moved.
        const QRect area = grid->viewport()->geometry();
        const QSize fixed = grid->fixedSize();
        // The fixed part is exactly column 0, so everything right of that width should scroll.
        ASSERT_EQ(fixed.width(), grid->columnWidth(0));
        const QRect labels(area.left(), area.top(), fixed.width(), area.height());
        const QRect rest = area.adjusted(fixed.width(), 0, 0, 0);

        QScrollBar* across = grid->horizontalScrollBar();
        // Without room to scroll, the label comparison would pass while proving nothing.
        ASSERT_GT(across->maximum(), 0);
        const QImage before = grid->grab().toImage();
        across->setValue(across->maximum());
        QApplication::processEvents();
        const QImage after = grid->grab().toImage();
        EXPECT_EQ(before.copy(labels), after.copy(labels)) << "the label column stays";
        EXPECT_NE(before.copy(rest), after.copy(rest)) << "the other columns scrolled";

        // a cell brought into view from the left shows beside the labels, not under them
        const int row = grid->rowCount() - 1;
        // Scrolled fully right, the column just beside the labels is the first one in view; the
        // one before it is hidden. If column 7 stands there, column 6 is brought back. Column 0
        // would be the labels themselves, hence the check that follows.
        const int column = grid->columnAt(fixed.width()) - 1;
        ASSERT_GT(column, 0);
        grid->setCurrentCell(row, column);
        EXPECT_EQ(grid->visualRect(grid->model()->index(row, column)).left(), fixed.width());

        // A grid without a fixed row has nothing to hold at the top and skips this part.
        if (fixed.height() > 0) {
            QScrollBar* down = grid->verticalScrollBar();
            ASSERT_GT(down->maximum(), 0);
            const QRect top(area.left(), area.top(), area.width(), fixed.height());
            // Making a cell of the last row current may have scrolled the grid down, so the first
            // picture needs the top position set explicitly.
            down->setValue(0);
            QApplication::processEvents();
            const QImage high = grid->grab().toImage();
            down->setValue(down->maximum());
            QApplication::processEvents();
            EXPECT_EQ(high.copy(top), grid->grab().toImage().copy(top)) << "the fixed row stays";
            EXPECT_NE(high.copy(area.adjusted(0, fixed.height(), 0, 0)),
                      grid->grab().toImage().copy(area.adjusted(0, fixed.height(), 0, 0)));
        }
    }
}
