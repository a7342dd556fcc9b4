/*
 * Checks the arithmetic behind the online windows without any widgets: value ranges and typed
 * numbers, the clock's tick, the layout of boxes in a tab, and docking beside the main window. The
 * functions take plain numbers and return results, so each test compares them with values worked
 * out by hand and needs neither a port nor an order of calls.
 */
#include "app/online/Onlinelogic.h"
#include "library/Kobase.h"

#include <gtest/gtest.h>

using namespace verdolux;

namespace {

TEST(OnlineValue, ControlsAndLabel)
{
    // The first three fields are value, minimum and maximum.
    SValue v{30, 0, 100, "LI", "Light", "%"};
    EXPECT_FALSE(usesUpDown(v));
    EXPECT_EQ(tickFrequency(v), 10);
    // Mirroring is minimum + maximum - value, its own inverse: 30 gives 70, and 12 in 10 to 30
    // gives 28.
    EXPECT_EQ(mirrored(v.minimum, v.maximum, v.value), 70);
    EXPECT_EQ(mirrored(v.minimum, v.maximum, 25), 75);
    EXPECT_EQ(valueLabel(v), "0 - 100 [%]");
    v.unit.clear();
    EXPECT_EQ(valueLabel(v), "0 - 100");

    v.maximum = 20;
    EXPECT_TRUE(usesUpDown(v));
    // From a minimum of 0, 20 is the last maximum with an up-down.
    v.maximum = 21;
    EXPECT_FALSE(usesUpDown(v));
    EXPECT_EQ(tickFrequency(v), 2);
    v = {15, 10, 30, "", "", ""};
    EXPECT_EQ(mirrored(v.minimum, v.maximum, 12), 28);
}

TEST(OnlineValue, EditTexts)
{
    EXPECT_EQ(digitsOnly("1a2"), "12");
    EXPECT_EQ(digitsOnly("-3.5 %"), "35");
    EXPECT_EQ(digitsOnly("xyz"), "");

    struct Case {
        const char* text;
        int minimum, maximum, want;
    };
    // The last text is too long for an int and must still end at the maximum instead of
    // overflowing.
    const Case cases[] = {
        {"12", 0, 100, 12}, {"150", 0, 100, 100}, // clamped to the device's range
        {"5", 10, 20, 10},  {"0012", 0, 100, 12}, {"99999999999999999999", 0, 100, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(editNumber(c.text, c.minimum, c.maximum), c.want) << c.text;
    EXPECT_EQ(clampTo(-4, 0, 10), 0);
    EXPECT_EQ(clampTo(14, 0, 10), 10);
    // Without digits there is no number to clamp, so the caller has to handle the exception.
    EXPECT_THROW(editNumber("", 0, 100), ko::ConvertError);
}

TEST(OnlineClock, TickAdvancesTheDateAtMidnight)
{
    EXPECT_EQ(nextSecond({2020, 4, 30, 23, 59, 59}), (DateTime{2020, 5, 1, 0, 0, 0}));
    EXPECT_EQ(nextSecond({2020, 5, 1, 12, 20, 40}), (DateTime{2020, 5, 1, 12, 20, 41}));
    EXPECT_EQ(nextSecond({2024, 2, 28, 23, 59, 59}), (DateTime{2024, 2, 29, 0, 0, 0}));
    EXPECT_EQ(nextSecond({2099, 12, 31, 23, 59, 59}), (DateTime{2100, 1, 1, 0, 0, 0}));
}

TEST(OnlineArrange, ValuesThenChoicesShareOneCellSize)
{
    // Four values and two choices fill six cells, the choices last.
    const TSizes boxes(4, {90, 145});
    TArrangement a = arrangeValues(boxes, 2);
    EXPECT_EQ(a.boxWidth, 305); // 3 x 2 grid
    EXPECT_EQ(a.boxHeight, 320);
    const std::vector<TCell> want = {{10, 10, 90, 145},  {110, 10, 90, 145},  {210, 10, 90, 145},
                                     {10, 160, 90, 145}, {110, 160, 90, 145}, {210, 160, 90, 145}};
    EXPECT_EQ(a.cells, want);

    // choices only: the value box's size
    a = arrangeValues({}, 2);
    EXPECT_EQ(a.cells, (std::vector<TCell>{{10, 10, 90, 145}, {110, 10, 90, 145}}));
    EXPECT_EQ(a.boxWidth, 210);
}

TEST(OnlineArrange, GridAndColumn)
{
    TArrangement a = arrangeControls(1, TSizes(3, {75, 25}));
    // Three buttons need less than the smallest box, so it keeps the 200 x 115 of an empty tab.
    EXPECT_EQ(a.boxWidth, 200);
    EXPECT_EQ(a.boxHeight, 115);
    EXPECT_EQ(a.cells, (std::vector<TCell>{{62, 10, 75, 25}, {62, 40, 75, 25}, {62, 70, 75, 25}}));

    // switches of different widths all take the widest
    a = arrangeControls(0, {{80, 55}, {120, 55}, {95, 55}, {60, 55}});
    EXPECT_EQ(a.cells,
              (std::vector<TCell>{{10, 10, 120, 55}, {140, 10, 120, 55}, {10, 70, 120, 55}, {140, 70, 120, 55}}));
    EXPECT_EQ(a.boxWidth, 270);
    EXPECT_EQ(a.boxHeight, 140);

    // one wide switch (the corrected layout case) and an empty tab
    a = arrangeControls(0, {{540, 55}});
    EXPECT_EQ(a.cells, (std::vector<TCell>{{10, 10, 540, 55}}));
    a = arrangeControls(0, {});
    EXPECT_TRUE(a.cells.empty());
    EXPECT_EQ(a.boxWidth, 200);
    EXPECT_EQ(a.boxHeight, 115);
}

TEST(OnlineDock, PlacesAndMoves)
{
    const TScreenRect main{100, 50, 800, 600};
    // Right edges meet at 100 + 800 - 210 = 690, lower edges at 50 + 600 - 350 = 300. Modes other
    // than 1 and 2 give no place.
    EXPECT_EQ(dockPlace(1, main, 210, 350), std::make_pair(690, 300));
    EXPECT_EQ(dockPlace(2, main, 210, 350), std::make_pair(690, 70));
    EXPECT_FALSE(dockPlace(0, main, 210, 350));
    EXPECT_FALSE(dockPlace(3, main, 210, 350));

    struct Case {
        int mode, top, height, want;
    };
    // main window top 50, client height 560: its middle is at 330
    const Case cases[] = {
        {1, 100, 350, 2},                   // centre 275 above the middle
        {1, 300, 350, 1}, {2, 200, 350, 1}, // centre 375 below
        {2, 70, 350, 2},  {1, -50, 700, 2}, // a window taller than the main one flips once, not back again
        {2, 70, 700, 1},  {3, 0, 100, 3},
    };
    // The centre is top + height / 2: 100 + 175 = 275 is above 330 and gives mode 2. Mode 3 is not
    // docked and comes back unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(dockModeAfterMove(c.mode, c.top, c.height, 50, 560), c.want) << c.mode << " " << c.top;
}

} // namespace
