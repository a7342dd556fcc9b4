// The places where the older values deliberately differ from the current items, each pair run on the
// same readings side by side.
#include "legacy/Koluxprotocol.h"

#include "dataset/koLuxData.h"
#include "support/RecordingCanvas.h"
#include "tools/devsim/ImageBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace verdolux;
using vltest::packTime;

namespace {

const TVerdoTime kTime = packTime(2020, 11, 3, 9, 5, 7);

std::string textOf(TAnyValue& value, int flags)
{
    ko::TMStream stream;
    value.writeText(stream, flags);
    return std::string(stream.data, static_cast<size_t>(stream.size()));
}

std::vector<std::string> paintOf(TAnyValue& value)
{
    ko::test::RecordingCanvas canvas;
    value.paint(&canvas, 0, 0, 100, 400);
    return canvas.lines();
}

std::vector<std::string> paintOf(TLuxItem& item)
{
    ko::test::RecordingCanvas canvas;
    ko::TRect rect{0, 0, 100, 400};
    item.paint(canvas, rect);
    return canvas.lines();
}

// the drawing call that writes the text, without its rectangle's top and bottom
std::string callFor(const std::vector<std::string>& lines, const std::string& text)
{
    auto it =
        std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(" '" + text + "'"); });
    return it == lines.end() ? "" : *it;
}

std::string exported(TLuxItem& item, const std::string& column)
{
    TComputeEvent quiet;
    item.compute(quiet);
    TMapValues values;
    item.fillValues(values);
    const TValue* v = values.find(column);
    return v ? v->toString() : "<none>";
}

// left edge of the label's text and right edge of its clip, as "x/right"
std::string labelPlace(const std::string& call)
{
    // "textRect L,T,R,B X,Y 'text'"
    int l, t, r, b, x, y;
    if (std::sscanf(call.c_str(), "textRect %d,%d,%d,%d %d,%d", &l, &t, &r, &b, &x, &y) != 6)
        return "<none>";
    return std::to_string(x) + "/" + std::to_string(r);
}

} // namespace

TEST(GenerationPairs, RowSplitAndLabelInset)
{
    TFoValue older(&kTime, 1200, 200);
    TFoData current(1200, 200);
    EXPECT_EQ(labelPlace(callFor(paintOf(older), "Backgr")), "5/65");
    EXPECT_EQ(labelPlace(callFor(paintOf(current), "Backgr")), "8/64");
}

TEST(GenerationPairs, QuantumYieldNameAndZeroRule)
{
    // Fo above Fm: the older value keeps the negative yield, the current item gives 0
    TQYValue older(&kTime, 500, 100, 400, 100);
    TQyData current(500, 100, 400, 100);
    EXPECT_EQ(older.name(), "QY");
    EXPECT_EQ(current.name(), "Qy");
    EXPECT_EQ(textOf(older, 0x04), "9:05:07  3.11.2020\t-0.33\t\n");
    EXPECT_EQ(exported(current, "Qy"), "0.00");
}

TEST(GenerationPairs, NdviLabels)
{
    TNDVIValue older(&kTime, 100, 300);
    TNDVIData current(100, 300);
    const auto olderLines = paintOf(older);
    const auto currentLines = paintOf(current);
    auto position = [](const std::vector<std::string>& lines, const std::string& label) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(label); }) -
               lines.begin();
    };
    EXPECT_LT(position(olderLines, "'635 [nm]'"), position(olderLines, "'760 [nm]'"));
    EXPECT_LT(position(currentLines, "'760 [nm]'"), position(currentLines, "'635 [nm]'"));
}

TEST(GenerationPairs, OpticalDensityPrecision)
{
    // x = 0.356: the older text keeps the double quotient, the current item rounds it to a float first
    TODValue older(&kTime, 32, 456, 100, 1000);
    TODData current(32, 456, 100, 1000);
    EXPECT_EQ(textOf(older, 0x04), "9:05:07  3.11.2020\tOD 680 nm\t0.4486\t\n");
    EXPECT_NE(callFor(paintOf(older), "0.4486"), "");
    EXPECT_EQ(exported(current, "OD 680 nm"), "0.4485");
}

TEST(GenerationPairs, EmptyProtocolName)
{
    TProtocol unnamed;
    TMeasureValue older(&kTime, unnamed);
    TPData current(unnamed);
    EXPECT_EQ(older.name(), "");
    EXPECT_EQ(current.name(), "UNKNOWN");
}

TEST(GenerationPairs, SameMembersAndCurve)
{
    // what is shared writes the same bytes: the members after the older value's common three
    JSON a, b;
    TBWIValue older(&kTime, 2, 37, 400, 2000);
    TBWIData current(2, 37, 400, 2000);
    const std::string members = older.jsonMembers(a);
    EXPECT_TRUE(members.ends_with(current.jsonMembers(b)));

    const unsigned char program[] = {9, 0, 0, 13, 0, 0, 0, 50, 0, 2, 0, 0, 10, 0, 0, 0, 0};
    const unsigned char block[] = {0, 9, 0, 1, 0, 3, 0, 4, 0, 0, 0, 0, 0, 8, 0, 2, 0, 6, 0, 1};
    TProtocol protocol("OJIP", program, sizeof program);
    TMeasureValue measure(&kTime, protocol);
    TPData item(protocol);
    measure.addData(8, block, sizeof block);
    item.addData(8, block, sizeof block);
    measure.parseData();
    item.parseData();
    EXPECT_FALSE(measure.times.empty());
    EXPECT_EQ(measure.times, item.times);
    EXPECT_EQ(measure.values, item.values);
}
