#include "app/online/Kolayout.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using verdolux::TLayout;

namespace {

struct GridCase {
    int width, count, cols, rows;
};

TEST(Layout, GridShape)
{
    const GridCase cases[] = {
        {90, 4, 2, 2},  {90, 30, 4, 8}, // six columns are 40 over a row, four are 140 short; three would need ten rows
        {220, 3, 3, 1},                 // two columns are 60 short and grow until every cell has its own
        {330, 1, 1, 1}, {530, 1, 1, 1}, // one cell a little wider than a row keeps its column
        {90, 5, 3, 2},                  // 3 x 2 leaves one free cell; two columns would need a third row
        {100, 7, 3, 3},                 // three columns and three rows; two columns would need four
        {50, 12, 4, 3},                 // 200 is far short of a row: the square root stands
    };
    for (const auto& c : cases) {
        TLayout layout;
        int cols = 1, rows = 1;
        layout.grid(c.width, c.count, cols, rows);
        EXPECT_EQ(cols, c.cols) << c.width << " x " << c.count;
        EXPECT_EQ(rows, c.rows) << c.width << " x " << c.count;
    }
}

struct SizeCase {
    int kind, width, height, count, w, h;
};

TEST(Layout, WindowSize)
{
    const SizeCase cases[] = {
        {0, 90, 145, 4, 210, 320},  {0, 330, 110, 1, 355, 135}, {1, 75, 25, 3, 200, 115}, // 95 x 105 before clamping
        {0, 300, 300, 9, 700, 450},                                                       // 935 x 935 before clamping
        {0, 90, 145, 0, 200, 170},                             // no cell and one cell give the same box
        {0, 90, 145, 1, 200, 170},  {0, 90, 145, 6, 305, 320}, // 3 x 2
        {0, 530, 55, 1, 555, 115},
    };
    for (const auto& c : cases) {
        TLayout layout;
        int w = -1, h = -1;
        layout.windowSize(c.kind, c.width, c.height, c.count, w, h);
        EXPECT_EQ(w, c.w) << c.kind << ": " << c.width << " x " << c.height << ", " << c.count;
        EXPECT_EQ(h, c.h) << c.kind << ": " << c.width << " x " << c.height << ", " << c.count;
    }
}

using Cells = std::vector<std::pair<int, int>>;

struct PlaceCase {
    int kind, width, height, count;
    Cells cells;
    std::vector<bool> rowGoesOn;
};

TEST(Layout, PlacesRowByRow)
{
    const PlaceCase cases[] = {
        {0, 90, 145, 4, {{10, 10}, {110, 10}, {10, 160}, {110, 160}}, {true, false, true, false}},
        {1, 75, 25, 3, {{62, 10}, {62, 40}, {62, 70}}, {false, false, false}},
        {0, 330, 110, 1, {{10, 10}}, {false}},
        {0, 530, 55, 1, {{10, 10}}, {false}},
        {1, 250, 25, 1, {{-25, 10}}, {false}}, // wider than the column: truncated toward zero
        {0,
         90,
         145,
         6,
         {{10, 10}, {110, 10}, {210, 10}, {10, 160}, {110, 160}, {210, 160}},
         {true, true, false, true, true, false}},
    };
    for (const auto& c : cases) {
        TLayout layout;
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            int x = 0, y = 0;
            bool goesOn = layout.place(c.kind, c.width, c.height, c.count, x, y);
            EXPECT_EQ(std::make_pair(x, y), c.cells[i]) << c.kind << ": " << c.width << ", cell " << i;
            EXPECT_EQ(goesOn, c.rowGoesOn[i]) << c.kind << ": " << c.width << ", cell " << i;
        }
    }
}

TEST(Layout, PastTheLastCellNothingIsRead)
{
    TLayout layout;
    int x = 0, y = 0;
    for (int i = 0; i < 4; ++i)
        layout.place(0, 90, 145, 4, x, y);
    x = y = -7;
    EXPECT_FALSE(layout.place(0, 90, 145, 4, x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(-7, -7));

    // a reset starts over on the lists already built
    layout.next(x, y, true);
    EXPECT_TRUE(layout.next(x, y, false));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(10, 10));

    TLayout empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.next(x, y, false));
}

} // namespace
