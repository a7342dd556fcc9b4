/*
 * Checks how a measured value turns a command program and raw data blocks into a curve, computes
 * named results from it, and writes both out as text, JSON, a table column, canvas drawing and a
 * chart series. Blocks go in with addData, parseData builds the curve, and calculate then runs the
 * formula trees on it, so the tests keep that order. Values can be chained: the last part owns the
 * earlier ones and drives parsing and calculation for them. The output tests skip calculate and
 * put finished results straight into the value. The inversion query and dragShift outlive a single
 * test, so tests that change them put them back.
 */
#include "legacy/Koluxprotocol.h"

#include "library/Koxml.h"
#include "support/LogCapture.h"
#include "support/RecordingCanvas.h"
#include "tools/devsim/ImageBuilder.h"

#include <gtest/gtest.h>

#include <optional>

using namespace verdolux;
using vltest::packTime;
using Bytes = std::vector<unsigned char>;
using Points = std::vector<std::pair<int, int>>;

namespace {

const TVerdoTime kTime = packTime(2020, 11, 3, 9, 5, 7);
// kTime as the outputs print it: the hour has no leading zero, while minutes and seconds take two
// digits.
const std::string T = "9:05:07  3.11.2020";

// The type decides how the bytes are read. In these tests a flash command takes big-endian 16-bit
// words from type 8 and signed 32-bit words from type 13, and a sampling run takes 16-bit words
// from types 8 and 130.
struct Block {
    int type;
    Bytes bytes;
};

// Returns the curve as (time in us, value) pairs. The blocks must be given in the order in which
// the program uses them up, because a command reads from the current block and not from one chosen
// by its type.
Points curveOf(const Bytes& program, const std::vector<Block>& blocks)
{
    TProtocol protocol("OJIP", program.data(), static_cast<int>(program.size()));
    TMeasureValue value(&kTime, protocol);
    for (const Block& b : blocks)
        value.addData(b.type, b.bytes.data(), static_cast<int>(b.bytes.size()));
    value.parseData();
    Points out;
    for (size_t i = 0; i < value.times.size(); ++i)
        out.emplace_back(value.times[i], value.values[i]);
    return out;
}

// flash difference, then a sampling run of three at 100 us
const Bytes kProgram = {3, 7, 9, 1, 2, 13, 0, 0, 0, 100, 0, 3, 0, 0};
// Worked through kProgram: the flash gives 0x0100 - 0x0010 = 256 - 16 = 240 at time 1 and moves
// the time on by 7600 to 7601. The run adds its 100 us before each sample, hence 7701, 7801 and
// 7901. Its samples keep their low 12 bits, so 0x1005 reads as 5.
const Block kBlock = {8, {0x01, 0x00, 0x00, 0x10, 0x10, 0x05, 0x00, 0x07, 0x00, 0x09}};

// Turns the inversion setting on for one scope. The query is global, so the destructor clears it
// even when a test leaves early; otherwise later sampling runs would come out inverted.
class Inverted {
public:
    Inverted()
    {
        setInvertedQuery([] { return true; });
    }
    ~Inverted() { setInvertedQuery(nullptr); }
};

void parse(ko::TXmlTree& tree, const std::string& text)
{
    ko::TMStream stream;
    stream.write(text.data(), static_cast<int>(text.size()));
    // Writing leaves the stream at its end; it is set back to the start so that the tree reads the
    // text from its first byte.
    stream.seek(0, 0);
    tree.parse(stream);
}

std::string formulas(const std::string& body) { return "<NUMERIX><G type='none'>" + body + "</G></NUMERIX>"; }

std::string textOf(TAnyValue& value, int flags)
{
    ko::TMStream stream;
    value.writeText(stream, flags);
    // The length is passed explicitly, so the result does not depend on a terminating zero after
    // the stream's data.
    return std::string(stream.data, static_cast<size_t>(stream.size()));
}

// the run as the only column of its table
std::string tableOf(TMeasureValue& value, int flags)
{
    std::string text;
    std::optional<std::string> label;
    std::string cell;
    // A row without a label gets an empty first column. The row count depends on the flags, so
    // both calls must be given the same ones.
    for (int row = 0; row < value.tableRows(flags); ++row) {
        value.tableRow(row, flags, label, cell);
        text += label.value_or("") + '\t' + cell + "\t\n";
    }
    return text;
}

// Builds a parsed value with the four-point curve of kProgram and ready-made results, without
// running a formula. The caller owns the returned object. The local protocol may go out of scope
// because the value keeps its own copy of the program.
TMeasureValue* measured(const char* name, std::initializer_list<TMeasureValue::TNumInfo> results)
{
    TProtocol protocol(name, kProgram.data(), static_cast<int>(kProgram.size()));
    auto* value = new TMeasureValue(&kTime, protocol);
    value->addData(kBlock.type, kBlock.bytes.data(), static_cast<int>(kBlock.bytes.size()));
    value->parseData();
    // In the initializers of these tests the fourth field says whether the result is visible and
    // the last one gives its number of decimals: 0.8123 with 2 prints as 0.81.
    value->results = results;
    value->index = 4;
    return value;
}

// Stands in for the chart and records the points in the order they arrive, so tests can compare
// coordinates and colours exactly.
class Series final : public TCurveSeries {
public:
    void addXY(double x, double y, ko::TColor color) override { points.push_back({x, y, color}); }
    double minY() const override { return extreme(std::less<>()); }
    double maxY() const override { return extreme(std::greater<>()); }
    ko::TColor seriesColor() const override { return 0x00FF00; }

    struct Point {
        double x, y;
        ko::TColor color;
        // Compares doubles exactly, so expected values must be built by the same division as the
        // code under test or be the nearest double to the same quotient.
        bool operator==(const Point&) const = default;
    };
    std::vector<Point> points;

private:
    // Starts from the first point and replaces it when a later one is better, so less gives the
    // minimum and greater the maximum. An empty series gives 0 for both.
    template <class C> double extreme(C better) const
    {
        double e = points.empty() ? 0 : points[0].y;
        for (const Point& p : points)
            if (better(p.y, e))
                e = p.y;
        return e;
    }
};

} // namespace

// ---- the curve core

TEST(TMeasureValueCurve, CommandLayouts)
{
    // Points are (time, value). In the yield pair row the 32-bit words 9, 4, 7, -2, 1, 2 are taken
    // in pairs: 9 - 4 = 5, 7 - (-2) = 9 and 1 - 2 = -1. In the row after it, the first flash uses
    // up the type 8 block with 9 - 1 = 8, and the second moves on to type 13 with -2 - 3 = -5.
    struct {
        const char* what;
        // Command 13 is followed by a four-byte interval, a two-byte count and two more bytes; 9
        // is followed by two bytes. A wrong operand length would make the next command start in
        // the middle of an operand.
        Bytes program;
        // A run asking for three samples from a block that holds two gives two points, and the
        // flash behind it adds none because no block is left. In the last row the run reads 5, the
        // four bytes of 9 are skipped, and the flash gives 7 - 3 = 4.
        std::vector<Block> blocks;
        Points curve;
    } cases[] = {
        {"flash difference and a sampling run", kProgram, {kBlock}, {{1, 240}, {7701, 5}, {7801, 7}, {7901, 9}}},
        {"no blocks: no curve", kProgram, {}, {}},
        {"yield pair, delay, then a flash",
         {10, 0, 1, 2, 3, 12, 0, 10, 3, 9, 0, 0},
         {{13, {0, 0, 0, 9, 0, 0, 0, 4, 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 1, 0, 0, 0, 2}}},
         {{1, 5}, {800001, 9}, {820331, -1}}},
        {"the next block after a measuring command",
         {9, 0, 0, 9, 0, 0},
         {{8, {0, 9, 0, 1}}, {13, {0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 3}}},
         {{1, 8}, {7601, -5}}},
        {"a sampling run ends with its block",
         {13, 0, 0, 0, 10, 0, 3, 0, 0, 9, 0, 0},
         {{130, {0, 1, 0, 2}}},
         {{11, 1}, {21, 2}}},
        {"a block of another type reads 0 and does not move", {9, 0, 0, 9, 0, 0}, {{131, {1, 2}}}, {{1, 0}, {7601, 0}}},
        {"type-8 blocks skip 4 bytes after a sampling run",
         {13, 0, 0, 0, 1, 0, 1, 0, 0, 9, 0, 0},
         {{8, {0, 5, 9, 9, 9, 9, 0, 7, 0, 3}}},
         {{2, 5}, {303, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(curveOf(c.program, c.blocks), c.curve);
    }
}

TEST(TMeasureValueCurve, InvertedSettingTurnsSamplingRunsOnly)
{
    Inverted inverted;
    // Inverted samples are 4095 minus the reading: 5 becomes 4090, 7 becomes 4088 and 9 becomes
    // 4086. The flash difference stays at 240.
    EXPECT_EQ(curveOf(kProgram, {kBlock}), (Points{{1, 240}, {7701, 4090}, {7801, 4088}, {7901, 4086}}));
}

// ---- the chain

TEST(TMeasureValue, ChainPartsShareTheFirstPartsTimeAndAreOwnedByTheLast)
{
    const unsigned char program[] = {3, 1, 6};
    TProtocol protocol("OJIP", program, 3);
    TVerdoTime first = packTime(2020, 1, 1, 0, 0, 0);
    // Not deleted in this test, because tail takes it over and frees it when it goes out of scope.
    auto* head = new TMeasureValue(&first, protocol);
    EXPECT_EQ(head->previous, nullptr);
    EXPECT_EQ(head->name(), "OJIP");
    ASSERT_EQ(head->protocol.size(), 3);
    // The part must hold its own copy of the program, since the caller's protocol can die first.
    EXPECT_NE(head->protocol.program.data(), protocol.program.data());

    // The second part gets two of the three program bytes and no time of its own; the time comes
    // from the part before it.
    TProtocol second("NPQ", program, 2);
    TMeasureValue tail(second, head);
    EXPECT_EQ(tail.previous, head);
    EXPECT_EQ(tail.previousPart(), head);
    EXPECT_EQ(&tail.partProtocol(), &tail.protocol);
    EXPECT_EQ(tail.time, first);
    EXPECT_EQ(tail.protocol.size(), 2);
    EXPECT_EQ(tail.name(), "NPQ");

    // A protocol without a name gives an empty name, and the JSON still carries the type field
    // with an empty text.
    TProtocol unnamed;
    TMeasureValue plain(&first, unnamed);
    EXPECT_EQ(plain.name(), "");
    JSON json;
    EXPECT_NE(plain.toJson(json).find("\"type\":\"\","), std::string::npos);
}

TEST(TMeasureValue, LongChainsParseAndDeleteWithoutDeepCalls)
{
    const unsigned char program[] = {9, 0, 0};
    TProtocol protocol("FT", program, 3);
    const unsigned char samples[] = {0, 9, 0, 1};
    auto* last = new TMeasureValue(&kTime, protocol);
    last->addData(8, samples, 4);
    // With 200001 parts, one nested call per part would be likely to exhaust the stack, so
    // parsing, calculating and deleting have to walk the chain in a loop.
    for (int i = 0; i < 200000; ++i) {
        last = new TMeasureValue(protocol, last);
        last->addData(8, samples, 4);
    }
    last->parseData();
    EXPECT_EQ(last->times, std::vector<int>{1});
    EXPECT_EQ(last->previous->values, std::vector<int>{8});
    TNumerixQueue queue;
    // The queue holds no tree for any part, so this call exercises the walk along the chain and
    // not the formulas.
    last->calculate(queue);
    delete last;
}

TEST(TMeasureValue, SecondPartImportsOnlyExportedResults)
{
    // The first part computes a = 5, hidden = 7 and peak = 1, of which a and peak are exported.
    // The last part then gets b = 5 * 10 = 50 and d = 1 + 50 = 51. c is dropped because it needs
    // hidden, which was not exported.
    ko::TXmlTree firstTree, lastTree;
    parse(firstTree, formulas("<FORMULA var='a' term='2+3' export='true'/>"
                              "<FORMULA var='hidden' term='7' visible='false'/>"
                              "<FORMULA var='peak' term='max(F)' accuracy='1' export='true'/>"));
    parse(lastTree, formulas("<EXIST name='a'/><FORMULA var='b' term='a*10' accuracy='0'/>"
                             "<FORMULA var='c' term='hidden+1'/><FORMULA var='d' term='peak+b'/>"));
    TProtocol p1("P1", kProgram.data(), static_cast<int>(kProgram.size()));
    TProtocol p2("P2", kProgram.data(), static_cast<int>(kProgram.size()));
    auto* head = new TMeasureValue(&kTime, p1);
    head->addData(kBlock.type, kBlock.bytes.data(), static_cast<int>(kBlock.bytes.size()));
    TMeasureValue tail(p2, head);
    // One call on the last part also parses head, and it has to come before calculate because
    // max(F) needs head's curve.
    tail.parseData();
    EXPECT_EQ(head->times.size(), 4u);
    EXPECT_TRUE(tail.times.empty()); // a part without blocks

    // Must exist before calculate runs, because the results are logged during that call.
    LogCapture log;
    // Trees are queued from the last part back to the first, and calculate takes them out as it
    // goes, so the queue cannot be used a second time.
    TNumerixQueue queue{&lastTree, &firstTree};
    tail.calculate(queue);
    EXPECT_TRUE(queue.empty());
    // The invisible result is still kept in the list; it is merely left out of the log and of the
    // import.
    ASSERT_EQ(head->results.size(), 3u);
    EXPECT_EQ(head->results[0].name, "a");
    EXPECT_EQ(head->results[0].text, "a=2+3");
    EXPECT_EQ(head->results[2].value, 1); // the time of the curve's maximum
    ASSERT_EQ(tail.results.size(), 2u);
    EXPECT_EQ(tail.results[0].name, "b");
    EXPECT_EQ(tail.results[0].value, 50);
    EXPECT_EQ(tail.results[1].name, "d");
    EXPECT_EQ(tail.results[1].value, 51);
    const std::string text = log.take();
    EXPECT_NE(text.find("a [a=2+3] 5.000000\n"), std::string::npos);
    EXPECT_EQ(text.find("hidden ["), std::string::npos);

    // only the last part has a tree: the first computes nothing, so nothing is imported
    TNumerixQueue lastOnly{&lastTree};
    // Results of the earlier call must go too, head's three as well as tail's two, or stale
    // numbers would be taken for new ones.
    tail.calculate(lastOnly);
    EXPECT_TRUE(head->results.empty());
    EXPECT_TRUE(tail.results.empty());
}

TEST(TMeasureValue, RepeatedCurveTimeLeavesNoResults)
{
    ko::TXmlTree tree;
    parse(tree, formulas("<FORMULA var='a' term='1'/>"));
    // a sampling run of interval 0 repeats its time
    const Bytes program = {13, 0, 0, 0, 0, 0, 2, 0, 0};
    TProtocol protocol("X", program.data(), static_cast<int>(program.size()));
    TMeasureValue value(&kTime, protocol);
    const unsigned char samples[] = {0, 1, 0, 2};
    value.addData(130, samples, 4);
    value.parseData();
    ASSERT_EQ(value.times, (std::vector<int>{1, 1}));
    // A leftover entry shows that the old results are gone even though calculate ends with an
    // exception.
    value.results.push_back({"old", "old=1", 1, true, false, 0});
    TNumerixQueue queue{&tree};
    EXPECT_THROW(value.calculate(queue), ko::Exception);
    EXPECT_TRUE(value.results.empty());
}

// ---- outputs

TEST(TMeasureValue, TextBlock)
{
    std::unique_ptr<TMeasureValue> value(
        measured("OJIP", {{"Fv/Fm", "x", 0.8123, true, false, 2}, {"off", "y", 1, false, false, 0}}));
    value->description = "leaf";
    // The flags choose the parts of the text: 0x02 gives the source data and 0x04 the computed
    // values. The invisible result "off" is left out.
    EXPECT_EQ(textOf(*value, 0x16), "OJIP\nIndex:\t4\nTime:\t" + T +
                                        "\nDescription:\tleaf\n"
                                        "-----------------------------------\n"
                                        "SOURCE DATA\n-----------------------------------\ntime [us]\tvalue\n"
                                        "1\t240\n7701\t5\n7801\t7\n7901\t9\n-----------------------------------\n"
                                        "COMPUTED VALUES\n-----------------------------------\nname\tvalue\n"
                                        "Fv/Fm\t0.81\n-----------------------------------\nleaf\n");
    // A line break in the GPS text is written as a blank so that the field stays on its line. Flag
    // 0x08 puts the GPS behind the time.
    value->gps = "1\n2";
    EXPECT_EQ(textOf(*value, 0x08), "OJIP\nIndex:\t4\nTime:" + T +
                                        "\tGPS:1 2\t\nDescription:\tleaf\n"
                                        "-----------------------------------\n");

    std::unique_ptr<TMeasureValue> none(measured("OJIP", {}));
    EXPECT_EQ(textOf(*none, 0x04), "OJIP\nIndex:\t4\nTime:\t" + T +
                                       "\nDescription:\t\n"
                                       "-----------------------------------\n"
                                       "COMPUTED VALUES\n-----------------------------------\nname\tvalue\n"
                                       "Non values\n-----------------------------------\n");
    // "Non values" stands for an empty result list. A list whose entries are all invisible prints
    // no such line.
    std::unique_ptr<TMeasureValue> hidden(measured("OJIP", {{"off", "y", 1, false, false, 0}}));
    EXPECT_EQ(textOf(*hidden, 0x04).find("Non values"), std::string::npos);
}

TEST(TMeasureValue, JsonHoldsTheVisibleResults)
{
    // Blanks are removed from the type and from result names, so "NPQ 1" becomes NPQ1 and "Rfd
    // max" becomes Rfdmax. An empty GPS text is written as NA, and results are written as numbers
    // without quotes.
    std::unique_ptr<TMeasureValue> value(measured("NPQ 1", {{"Fv/Fm", "x", 0.8123, true, false, 2},
                                                            {"off", "y", 1, false, true, 0},
                                                            {"Rfd max", "z", 3, true, false, 0}}));
    JSON json;
    EXPECT_EQ(value->toJson(json), "{\r\n    \"type\":\"NPQ1\",\r\n    \"time\":\"" + T +
                                       "\",\r\n    \"gps\":\"NA\",\r\n    \"description\":\"\",\r\n"
                                       "    \"Fv/Fm\":0.81,\r\n    \"Rfdmax\":3\r\n}");
}

TEST(TMeasureValue, TableColumn)
{
    std::unique_ptr<TMeasureValue> value(measured("OJIP", {{"Fv/Fm", "x", 0.8123, true, false, 2}}));
    value->description = "d";
    // Flags 0x02 and 0x04 each bring a section with its own heading rows, and 0x08 adds the GPS
    // row to both. The "Measuring" title comes once.
    EXPECT_EQ(tableOf(*value, 0x0E), "Measuring - OJIP\t\t\n"
                                     "SOURCE DATA\t\t\n"
                                     " DESCR \td\t\n"
                                     "[us]\t4\t\n"
                                     "\t" +
                                         T +
                                         "\t\n"
                                         "GPS\tNA\t\n"
                                         "-------\t-------\t\n"
                                         "1\t240\t\n7701\t5\t\n7801\t7\t\n7901\t9\t\n"
                                         "-------\t-------\t\n"
                                         "COMPUTED VALUES\t\t\n"
                                         " DESCR \td\t\n"
                                         "name\t4\t\n"
                                         "\t" +
                                         T +
                                         "\t\n"
                                         "GPS\tNA\t\n"
                                         "-------\t-------\t\n"
                                         "Fv/Fm\t0.81\t\n"
                                         "-------\t-------\t\n");
    std::unique_ptr<TMeasureValue> none(measured("OJIP", {}));
    EXPECT_EQ(tableOf(*none, 0x04), "Measuring - OJIP\t\t\nCOMPUTED VALUES\t\t\n DESCR \t\t\nname\t4\t\n\t" + T +
                                        "\t\n-------\t-------\t\n\tNon values\t\n-------\t-------\t\n");
}

TEST(TMeasureValue, PaintSkipsByTheDragOffset)
{
    std::unique_ptr<TMeasureValue> value(measured(
        "OJIP", {{"off", "", 1, false, false, 0}, {"a", "", 1.25, true, false, 1}, {"b", "", 2, true, false, 0}}));
    // Rows are 16 pixels high, and the offset skips whole rows: 15 still skips none, 16 skips one
    // and moves b to the top, and a negative offset counts as none. The invisible result takes no
    // row. 1.25 with one decimal prints as 1.2 because the exact tie goes to the even digit.
    struct {
        int shift;
        std::vector<std::string> lines;
    } cases[] = {
        {0,
         {"setFontSize 8", "textRect 0,10,50,26 5,10 'a'", "textRect 50,10,100,26 50,10 '1.2'",
          "textRect 0,26,50,42 5,26 'b'", "textRect 50,26,100,42 50,26 '2'"}},
        {-20,
         {"setFontSize 8", "textRect 0,10,50,26 5,10 'a'", "textRect 50,10,100,26 50,10 '1.2'",
          "textRect 0,26,50,42 5,26 'b'", "textRect 50,26,100,42 50,26 '2'"}},
        {15,
         {"setFontSize 8", "textRect 0,10,50,26 5,10 'a'", "textRect 50,10,100,26 50,10 '1.2'",
          "textRect 0,26,50,42 5,26 'b'", "textRect 50,26,100,42 50,26 '2'"}},
        {16, {"setFontSize 8", "textRect 0,10,50,26 5,10 'b'", "textRect 50,10,100,26 50,10 '2'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shift);
        dragShift = c.shift;
        ko::test::RecordingCanvas canvas;
        value->paint(&canvas, 0, 0, 100, 200);
        EXPECT_EQ(canvas.lines(), c.lines);
    }
    // dragShift is global; a value left over from the loop would shift the rows painted below.
    dragShift = 0;

    // rows stop 30 pixels above the bottom; the colour box of the series
    Series series;
    value->series = &series;
    ko::test::RecordingCanvas canvas;
    // With the bottom at 50 the limit is 20: the row at 10 is drawn, and the one at 26 is not. The
    // colour box then fills the space from 32 to 48, and the brush ends up white.
    value->paint(&canvas, 0, 0, 100, 50);
    EXPECT_EQ(canvas.lines(), (std::vector<std::string>{
                                  "setFontSize 8", "textRect 0,10,50,26 5,10 'a'", "textRect 50,10,100,26 50,10 '1.2'",
                                  "setBrushColor 0x000000", "frameRect 2,32,98,48", "frameRect 3,33,97,47",
                                  "setBrushColor 0x00FF00", "fillRect 4,34,96,46", "setBrushColor 0xFFFFFF"}));
}

TEST(TMeasureValue, SeriesUnitsAndFlatCurves)
{
    // Names containing NPQ or LC use seconds, others in this table milliseconds. "my NPQ" shows
    // that the match may lie inside the name, and "lc" that case counts. For OJIP the second point
    // lies at 7701 / 1000 = 7.701.
    struct {
        const char* name;
        std::string unit;
        double divisor;
    } cases[] = {{"OJIP", "[ms]", 1000}, {"my NPQ", "[s]", 1e6}, {"LC2", "[s]", 1e6}, {"lc", "[ms]", 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TMeasureValue> value(measured(c.name, {}));
        Series series;
        std::string unit;
        value->fillSeries(&series, 0x123456, unit);
        EXPECT_EQ(unit, c.unit);
        ASSERT_EQ(series.points.size(), 4u);
        EXPECT_EQ(series.points[1], (Series::Point{7701 / c.divisor, 5, 0x123456}));
    }

    const unsigned char program[] = {13, 0, 0, 0, 10, 0, 2, 0, 0};
    const unsigned char samples[] = {0, 7, 0, 7};
    TProtocol protocol("OJIP", program, 9);
    TMeasureValue flat(&kTime, protocol);
    flat.addData(130, samples, 4);
    flat.parseData();
    Series series;
    std::string unit;
    flat.fillSeries(&series, 1, unit);
    // A flat curve gets one more point at its last time, one below the value: 7, 7 and then 6.
    // Minimum and maximum of the series therefore differ.
    EXPECT_EQ(series.points, (std::vector<Series::Point>{{0.011, 7, 1}, {0.021, 7, 1}, {0.021, 6, 1}}));

    // Without blocks there is no last point to repeat, so the extra point for flat curves must not
    // be added either.
    TMeasureValue empty(&kTime, protocol);
    Series none;
    empty.fillSeries(&none, 1, unit);
    EXPECT_TRUE(none.points.empty());
}
