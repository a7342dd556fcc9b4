/*
 * Checks what dataset items draw into a table cell, call by call, on a canvas that records font,
 * brush, frame and text calls as lines. An item paints into a rectangle taken by reference and
 * moves its top past what it drew, so the next item continues there; TLuxDataset::paint chains its
 * items this way. A row that would start at or below the bottom is replaced by a ' . . . ' marker.
 * The expected text positions follow from the canvas's artificial font metrics, so a change of
 * font size or gap shifts the rows after it.
 */
#include "dataset/ItemSupport.h"

#include <gtest/gtest.h>

using namespace verdolux;
using ko::test::RecordingCanvas;

// The recording canvas draws size s as (s - 1) pixels per character and (s + 5) pixels high.

TEST(CellPainting, RowsOfAnItem)
{
    RecordingCanvas canvas;
    // The large number drawn is the difference of these two: 1200 - 200 = 1000.
    TFoData fo(1200, 200);
    TComputeEvent event;
    fo.compute(event);
    ko::TRect rect{0, 0, 100, 200};
    fo.paint(canvas, rect);
    // Heights add up from the metrics: a size 8 gap of 13, the size 10 title of 15 (13 to 28), a
    // size 4 gap of 9 (to 37), the size 16 value of 21 (to 58) and a size 8 gap of 13 (to 71).
    // Title and value are centred: 'Fo' is 2 * 9 = 18 pixels wide, so it starts at (100 - 18) / 2
    // = 41.
    EXPECT_EQ(canvas.text(), "setFontSize 8\n"
                             "setFontSize 10\n"
                             "textRect 0,13,100,28 41,13 'Fo'\n"
                             "setFontSize 4\n"
                             "setFontSize 16\n"
                             "textRect 0,37,100,58 20,37 '1000'\n"
                             "setFontSize 8\n"
                             "setFontSize 8\n"
                             "textRect 0,71,64,84 8,71 'Backgr'\n"
                             "textRect 64,71,100,84 72,71 '200'\n"
                             "setFontSize 8\n"
                             "textRect 0,84,64,97 8,84 'Flash'\n"
                             "textRect 64,84,100,97 72,84 '1200'\n");
    // Only the top has moved, to the end of the last row at 84 + 13 = 97.
    EXPECT_EQ(rect, (ko::TRect{0, 97, 100, 200}));
    EXPECT_EQ(canvas.fontSize(), 8);
}

TEST(CellPainting, SplitPositions)
{
    struct Case {
        const char* what;
        TLuxItem* item;
        int left;
        std::string row; // the first label/value row, which starts at y = 37
    };
    // The label column's width is a share of the cell's width, and its left edge is added
    // afterwards: from x = 10 the split is 10 + 64 = 74. Expecting 64 instead of 65 pins the
    // rounding of 0.65, while 0.5 is exact and gives 50. Texts start 8 pixels inside their column.
    Case cases[] = {
        {"0.65 of 100 splits at 64", new TALAIData(0, 0, 0, 7), 0,
         "textRect 0,37,64,50 8,37 'Value'\ntextRect 64,37,100,50 72,37 '7'\n"},
        {"0.65 from x = 10", new TALAIData(0, 0, 0, 7), 10,
         "textRect 10,37,74,50 18,37 'Value'\ntextRect 74,37,110,50 82,37 '7'\n"},
        {"0.5 of 100 splits at 50", new TLightData(0, 660, 50, 1.0f), 0,
         "textRect 0,37,50,50 8,37 '[nm]'\ntextRect 50,37,100,50 58,37 '660'\n"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table holds plain pointers, so each is wrapped exactly once, in the one iteration
        // that uses it.
        ko::Ref<TLuxItem> item(c.item);
        RecordingCanvas canvas;
        ko::TRect rect{c.left, 0, c.left + 100, 500};
        item->paint(canvas, rect);
        std::string rows;
        const auto& lines = canvas.lines();
        // Takes the first label at y = 37 together with the value drawn right after it. Without a
        // match rows stays empty and the comparison fails.
        for (size_t i = 0; i + 1 < lines.size() && rows.empty(); ++i)
            if (lines[i].starts_with("textRect " + std::to_string(c.left) + ",37,"))
                rows = lines[i] + "\n" + lines[i + 1] + "\n";
        EXPECT_EQ(rows, c.row);
    }
}

TEST(CellPainting, FullCellDrawsTheMarkerBelowTheBottom)
{
    struct Case {
        const char* what;
        int bottom;
        std::string text;
    };
    // The start of a row decides, not its end: with the bottom at 38 the value at 37 is still
    // drawn in full, down to 58. Each row that does not fit draws its own marker at the bottom
    // itself, so the markers of one item lie on top of each other.
    const Case cases[] = {
        // the value row starts at 37
        {"row at the bottom", 37,
         "setFontSize 8\nsetFontSize 10\ntextRect 0,13,100,28 41,13 'Ft'\nsetFontSize 4\n"
         "setFontSize 8\ntextRect 0,37,100,50 25,37 ' . . . '\n"
         "setFontSize 8\n"
         "setFontSize 8\ntextRect 0,37,100,50 25,37 ' . . . '\n"
         "setFontSize 8\ntextRect 0,37,100,50 25,37 ' . . . '\n"},
        {"row one pixel above the bottom", 38,
         "setFontSize 8\nsetFontSize 10\ntextRect 0,13,100,28 41,13 'Ft'\nsetFontSize 4\n"
         "setFontSize 16\ntextRect 0,37,100,58 35,37 '-5'\n"
         "setFontSize 8\n"
         "setFontSize 8\ntextRect 0,38,100,51 25,38 ' . . . '\n"
         "setFontSize 8\ntextRect 0,38,100,51 25,38 ' . . . '\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The value is 95 - 100 = -5, so the sign counts as a character when the text is centred:
        // (100 - 2 * 15) / 2 = 35.
        TFtData ft(95, 100);
        TComputeEvent event;
        ft.compute(event);
        RecordingCanvas canvas;
        ko::TRect rect{0, 0, 100, c.bottom};
        ft.paint(canvas, rect);
        EXPECT_EQ(canvas.text(), c.text);
    }
}

TEST(CellPainting, ColourBoxAtTheBottomMovesTheBottomUp)
{
    TVerdoTime t = 0;
    TLuxDataset d(&t, nullptr);
    auto* run = new TPData(TProtocol("OJIP", nullptr, 0));
    run->colour = 0x00FF00;
    d.add(ko::Ref<TLuxItem>(run));
    d.add(makeItem<TFoData>(1, 0));
    RecordingCanvas canvas;
    canvas.setBrushColor(0x123456);
    // Drops the recorded brush call but keeps the brush, so the item has a colour to restore.
    canvas.clear();
    // The outer frame spans 70 - 18 = 52 to 70 - 2 = 68, and each inner rectangle is one pixel
    // smaller on every side. The box also raises the bottom by 40, to 30. The Fo title would start
    // at 28 + 13 = 41, past that, so title, value and both label rows each become a marker.
    d.paint(canvas, {0, 0, 100, 70});
    // the protocol run: gap, title, box; the Fo item then meets the new bottom 30 at its value row
    EXPECT_EQ(canvas.text(), "setFontSize 8\n"
                             "setFontSize 10\n"
                             "textRect 0,13,100,28 32,13 'OJIP'\n"
                             "setBrushColor 0x000000\n"
                             "frameRect 2,52,98,68\n"
                             "frameRect 3,53,97,67\n"
                             "setBrushColor 0x00FF00\n"
                             "fillRect 4,54,96,66\n"
                             "setBrushColor 0x123456\n"
                             "setFontSize 8\n"
                             "setFontSize 8\n"
                             "textRect 0,30,100,43 25,30 ' . . . '\n"
                             "setFontSize 4\n"
                             "setFontSize 8\n"
                             "textRect 0,30,100,43 25,30 ' . . . '\n"
                             "setFontSize 8\n"
                             "setFontSize 8\n"
                             "textRect 0,30,100,43 25,30 ' . . . '\n"
                             "setFontSize 8\n"
                             "textRect 0,30,100,43 25,30 ' . . . '\n");
    EXPECT_EQ(canvas.brushColor(), 0x123456u);
}

TEST(CellPainting, DatasetPaintsItsItemsInOrderFromAFreshCopy)
{
    TVerdoTime t = 0;
    TLuxDataset d(&t, nullptr);
    d.add(makeItem<TPARData>(0, 0, 1));
    d.add(makeItem<TFloatData>(49, 2.0f));
    // The same cell serves both paints. If painting moved the caller's rectangle, the second
    // output would start lower than the first.
    const ko::TRect cell{0, 0, 100, 500};
    RecordingCanvas first;
    d.paint(first, cell);
    RecordingCanvas second;
    d.paint(second, cell);
    EXPECT_EQ(first.text(), second.text());
    EXPECT_EQ(dstest::drawnTexts(first), (std::vector<std::string>{"PAR", "1", "Voltage [V]", "2.00"}));
    // the second item starts where the first stopped: 13 + 15 + 9 + 21
    EXPECT_NE(first.text().find("textRect 0,71,100,86 "), std::string::npos);

    TLuxDataset empty(&t, nullptr);
    RecordingCanvas none;
    empty.paint(none, cell);
    // Not even a font size is set when there is no item.
    EXPECT_TRUE(none.lines().empty());
}
