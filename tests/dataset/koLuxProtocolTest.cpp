/*
 * Checks how a protocol run becomes a curve, how formulas turn the curve into results, and how
 * both are handed out and drawn. parseData walks the program's commands and takes samples from the
 * data blocks in order, filling the parallel times and values. compute builds that curve and
 * passes it to onCurve before any value is reported; calculate evaluates XML formulas over a curve
 * that must already be built. The "Inverted" setting and the scroll offset are shared by all
 * items, so the tests put them back.
 */
#include "dataset/ItemSupport.h"

#include "library/Koxml.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <functional>

using namespace verdolux;
using Bytes = std::vector<unsigned char>;

namespace {

struct Block {
    int type;
    Bytes bytes;
};

// Blocks are added in the order given, which is the order the walk uses them up. The caller owns
// the result and wraps it in a Ref.
TPData* run(const Bytes& program, const std::vector<Block>& blocks, const char* name = "OJIP")
{
    auto* p = new TPData(TProtocol(name, program.data(), static_cast<int>(program.size())));
    for (const Block& b : blocks)
        p->addData(b.type, b.bytes.data(), static_cast<int>(b.bytes.size()));
    return p;
}

// Sets the "Inverted" answer for one test and takes it back afterwards.
struct Inverted {
    explicit Inverted(bool on)
    {
        setInvertedQuery([on] { return on; });
    }
    // Runs at the end of the scope even when an assertion returns early, so the setting cannot
    // leak into another test.
    ~Inverted() { setInvertedQuery(nullptr); }
};

using Points = std::vector<std::pair<int, int>>;

Points points(const TPData& p)
{
    Points out;
    for (size_t i = 0; i < p.times.size(); ++i)
        out.emplace_back(p.times[i], p.values[i]);
    return out;
}

// The operand bytes are zero because only the commands' lengths matter to the walk: the next
// command must be found right behind them.
const Bytes kFT = {9, 0, 0};
const Bytes kQY = {10, 0, 0, 0, 0};
// Interval and count are written high byte first, so dma(100, 3) carries 0, 100 and 0, 3.
Bytes dma(int interval, int count)
{
    return {13,
            0,
            0,
            Bytes::value_type(interval >> 8),
            Bytes::value_type(interval),
            Bytes::value_type(count >> 8),
            Bytes::value_type(count),
            0,
            0};
}
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(ProtocolCurve, BuiltFromTheProgramAndTheBlocks)
{
    struct Case {
        const char* what;
        Bytes program;
        std::vector<Block> blocks;
        Points plain;    // "Inverted" off
        // Inverting replaces a DMA sample by 4095 minus it, so 100 becomes 3995. FT and QY points
        // are differences of two samples and stay as they are.
        Points inverted; // "Inverted" on
    };
    // Three 16-bit samples 100, 200 and 300, four filler bytes that must be skipped, then the pair
    // 0x50 and 0x10 for the FT: 80 - 16 = 64. Reading the filler as samples would give 0 instead.
    const Bytes dmaBlock = {0x00, 100, 0x00, 200, 0x01, 0x2C, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x50, 0x00, 0x10};
    // An FT or QY point is the first sample minus the second: 0x102 - 0x10 = 242. Block types 130
    // and 132 hold two-byte samples cut to 12 bits, types 13, 139 and 140 four-byte ones. The
    // delay's operands multiply, 10 * 2 = 20, which moves 7601 to 7621. In the set-up row the
    // operand 1 must be stepped over, since 1 read as a command fails. With no blocks even such a
    // program passes, as it is not walked.
    const Case cases[] = {
        {"FT on 12-bit samples; the next command 7600 later",
         kFT + kFT,
         {{132, {0x01, 0x02, 0x00, 0x10, 0, 5, 0, 1}}},
         {{1, 242}, {7601, 4}},
         {{1, 242}, {7601, 4}}},
        {"12-bit samples ignore the high nibble", kFT, {{130, {0xF1, 0x23, 0x00, 0x00}}}, {{1, 291}}, {{1, 291}}},
        {"32-bit samples are signed", kFT, {{13, {0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 0}}}, {{1, -2}}, {{1, -2}}},
        {"QY: two points 800000 apart, the next command 820300 later",
         kQY + kFT,
         {{140, {0, 0, 0, 10, 0, 0, 0, 4, 0, 0, 0, 100, 0, 0, 0, 40}}, {132, {0, 9, 0, 2}}},
         {{1, 6}, {800001, 60}, {820301, 7}},
         {{1, 6}, {800001, 60}, {820301, 7}}},
        {"DMA: points at interval steps, 300 after, 4 bytes skipped in a type-8 block",
         dma(100, 3) + kFT,
         {{8, dmaBlock}},
         {{101, 100}, {201, 200}, {301, 300}, {701, 64}},
         {{101, 3995}, {201, 3895}, {301, 3795}, {701, 64}}},
        {"a delay moves the next point and keeps the block",
         kFT + Bytes{12, 0, 10, 2} + kFT,
         {{132, {0, 9, 0, 1, 0, 8, 0, 1}}},
         {{1, 8}, {7621, 7}},
         {{1, 8}, {7621, 7}}},
        {"an exhausted block hands over to the next",
         kFT + kFT,
         {{132, {0, 9, 0, 1}}, {139, {0, 0, 0, 9, 0, 0, 0, 2}}},
         {{1, 8}, {7601, 7}},
         {{1, 8}, {7601, 7}}},
        {"other block types give 0 and do not move",
         kFT + kFT,
         {{131, {1, 2, 3, 4}}},
         {{1, 0}, {7601, 0}},
         {{1, 0}, {7601, 0}}},
        {"more samples asked than the block holds",
         dma(100, 5) + kFT,
         {{132, {0, 1, 0, 2}}},
         {{101, 1}, {201, 2}},
         {{101, 4094}, {201, 4093}}},
        {"a sample wider than the bytes left is not read", kFT, {{13, {0, 0, 0, 1, 0, 0, 0}}}, {}, {}},
        {"set-up commands draw nothing",
         Bytes{3, 1, 4, 2, 5, 1, 2, 19, 1, 2, 6, 7, 8, 14, 15, 255},
         {{132, {}}},
         {},
         {}},
        {"no blocks: no walk at all", Bytes{1, 2, 3}, {}, {}, {}},
        {"differences wrap", kFT, {{13, {0x80, 0, 0, 0, 0, 0, 0, 1}}}, {{1, INT32_MAX}}, {{1, INT32_MAX}}},
    };
    for (const Case& c : cases) {
        for (bool inverted : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (inverted ? ", inverted" : ""));
            // Must stand before parseData, which builds the values with the setting in force.
            Inverted setting(inverted);
            ko::Ref<TPData> p(run(c.program, c.blocks));
            p->parseData();
            EXPECT_EQ(points(*p), inverted ? c.inverted : c.plain);
        }
    }
}

TEST(ProtocolCurve, ComputeHandsTheCurveOverFirst)
{
    ko::Ref<TPData> p(run(kFT, {{132, {0, 9, 0, 1}}}));
    TVerdoTime t = 0;
    TLuxDataset d(&t, nullptr);
    TComputeEvent event;
    event.dataset = &d;
    Points handed;
    // The dataset passed on is the one set in the event, which lets a receiver tell whose curve it
    // gets.
    event.onCurve = [&](TLuxDataset* from, const std::vector<int>& times, const std::vector<int>& values) {
        EXPECT_EQ(from, &d);
        for (size_t i = 0; i < times.size(); ++i)
            handed.emplace_back(times[i], values[i]);
    };
    bool reported = false;
    event.onValue = [&](TLuxDataset*, const std::string&, float) { reported = true; };
    p->compute(event); // the catalogue knows no protocol here
    EXPECT_EQ(handed, (Points{{1, 8}}));
    EXPECT_FALSE(reported);
    EXPECT_TRUE(p->results.empty());

    // An empty curve is still handed over, once, so a receiver must cope with empty vectors.
    ko::Ref<TPData> empty(run(kFT, {}));
    int calls = 0;
    event.onCurve = [&](TLuxDataset*, const std::vector<int>& times, const std::vector<int>&) {
        ++calls;
        EXPECT_TRUE(times.empty());
    };
    empty->compute(event);
    EXPECT_EQ(calls, 1);
}

TEST(ProtocolCurve, FailuresLeaveCompute)
{
    // The FT before the unknown command already yields its point, so the failure comes in the
    // middle of the walk.
    ko::Ref<TPData> unknown(run(kFT + Bytes{1}, {{132, {0, 9, 0, 1}}}));
    bool handed = false;
    TComputeEvent event;
    event.onCurve = [&](TLuxDataset*, const std::vector<int>&, const std::vector<int>&) { handed = true; };
    EXPECT_EQ(errorOf([&] { unknown->compute(event); }), "TProtocolParser::next() -> unknown CMD 1");
    // The curve goes out only after the whole program was walked; a partial one stays in the item.
    EXPECT_FALSE(handed);
    EXPECT_EQ(points(*unknown), (Points{{1, 8}})); // what was built stays

    // 129 of the longest delays pass the int range of the times
    Bytes longest;
    // One such delay is 65535 * 255 = 16711425. 128 of them make 2139062400, still below the int
    // limit of 2147483647; the 129th passes it.
    for (int i = 0; i < 129; ++i)
        longest = longest + Bytes{12, 0xFF, 0xFF, 0xFF};
    ko::Ref<TPData> tooLong(run(longest + kFT, {{132, {0, 9, 0, 1}}}));
    EXPECT_EQ(errorOf([&] { tooLong->compute(event); }), "TPData::parseData() -> curve too long");
    EXPECT_FALSE(handed);
}

TEST(ProtocolItem, Names)
{
    EXPECT_EQ(ko::Ref<TPData>(run({}, {}, "NPQ 1"))->name(), "NPQ 1");
    EXPECT_EQ(ko::Ref<TPData>(run({}, {}, ""))->name(), "UNKNOWN");
    TProtocol padded("LC", nullptr, 0);
    // The length is given explicitly, since a plain literal would end at the first zero byte. The
    // name is cut there, and the bytes behind it must not show.
    padded.name = std::string("LC\0\0xx", 6);
    EXPECT_EQ(TPData(padded).name(), "LC");
}

namespace {

class Formulas : public ::testing::Test {
protected:
    void parse(const std::string& xml)
    {
        ko::TMStream stream;
        stream.write(xml.data(), static_cast<int>(xml.size()));
        // Writing leaves the position at the end, so without the rewind the parser would find
        // nothing to read.
        stream.seek(0, 0);
        tree.parse(stream);
    }
    // The curve (1, 8), (7601, 7) with formulas over it.
    ko::Ref<TPData> calculated(const std::string& formulas)
    {
        // All formulas sit in one group of type 'none', which is the group calculate uses for this
        // run.
        parse("<NUMERIX><G type='none'>" + formulas + "</G></NUMERIX>");
        ko::Ref<TPData> p(run(kFT + kFT, {{132, {0, 9, 0, 1, 0, 8, 0, 1}}}));
        p->parseData();
        TComputeEvent event;
        // Attached before calculate so that each value is noted as it is reported.
        reports.attach(event);
        p->calculate(event, &tree);
        return p;
    }

    ko::TXmlTree tree;
    dstest::Reports reports;
};

// Formulas are evaluated in order, and a later one may use an earlier result by name, even a
// hidden one: Fo = F{1} = 8, Hidden = 16, Fv/Fm = 16 + F{7601} = 23. The failing call, the empty
// term and the text give no number and therefore no result, without stopping the formulas after
// them.
const std::string kSet = "<FORMULA var='Fo' term='F{1}' accuracy='1'/>"
                         "<FORMULA var='Hidden' term='Fo*2' visible='false'/>"
                         "<FORMULA var='Bad' term='nosuch(1)'/>"
                         "<FORMULA var='Empty' term=''/>"
                         "<FORMULA var='Fv/Fm' term='Hidden+F{7601}' accuracy='2'/>"
                         "<FORMULA var='Text' term='\"abc\"'/>"
                         "<FORMULA var='Whole' term='2.75' accuracy='0'/>";

} // namespace

TEST_F(Formulas, EachFormulaThatGivesANumberIsAResult)
{
    ko::Ref<TPData> p = calculated(kSet);
    EXPECT_EQ(reports.text, "Fo=8|Hidden=16|Fv/Fm=23|Whole=2.75");
    // Skipped formulas leave no gap, so index 2 is Fv/Fm although it is the fifth formula.
    ASSERT_EQ(p->results.size(), 4u);
    EXPECT_EQ(p->results[2].name, "Fv/Fm");
    EXPECT_EQ(p->results[2].text, "Fv/Fm=Hidden+F{7601}");
    EXPECT_EQ(p->results[2].decimals, 2);
    EXPECT_FALSE(p->results[1].visible);

    JSON json;
    // Hidden results are reported and kept but written neither here nor to the table. Accuracy
    // affects the written text only: the report has 2.75, while with no decimals the JSON shows 3
    // and the table 2.
    EXPECT_EQ(p->jsonMembers(json), dstest::members({"\"Fo\":8.0", "\"Fv/Fm\":23.00", "\"Whole\":3"}));
    TMapValues table;
    p->fillValues(table);
    EXPECT_EQ(dstest::columns(table), "1=8|7601=7|Fo=8.0*|Fv/Fm=23.00*|Whole=2*");

    // a second calculation starts from no results
    TComputeEvent event;
    p->calculate(event, nullptr);
    EXPECT_TRUE(p->results.empty());
}

TEST_F(Formulas, EqualTimesInTheCurveFailTheCalculation)
{
    parse("<NUMERIX><G type='none'><FORMULA var='a' term='1'/></G></NUMERIX>");
    // With interval 0 both samples fall on the same time. parseData accepts that; the calculation
    // does not, because F{time} needs one value per time.
    ko::Ref<TPData> p(run(dma(0, 2), {{132, {0, 1, 0, 2}}}));
    p->parseData();
    TComputeEvent event;
    EXPECT_EQ(errorOf([&] { p->calculate(event, &tree); }), "TVectorVar::add -> time is exist");
    EXPECT_TRUE(p->results.empty());
}

TEST_F(Formulas, TheCellScrollsThroughTheVisibleResults)
{
    std::string many;
    for (int i = 1; i <= 3; ++i)
        many += "<FORMULA var='P" + std::to_string(i) + "' term='" + std::to_string(i) + "' accuracy='1'/>";
    // The hidden result comes last and must not show at any offset.
    many += "<FORMULA var='H' term='0' visible='false'/>";
    ko::Ref<TPData> p = calculated(many);

    struct Case {
        int offset;
        std::vector<std::string> drawn;
    };
    // The offset counts in steps of 8. The first step only puts the marker above the title; each
    // further one drops a result from the top, so 16 to 23 drop P1 and 24 drops P2 as well.
    const Case cases[] = {
        {0, {"OJIP", "P1", "1.0", "P2", "2.0", "P3", "3.0"}},
        {7, {"OJIP", "P1", "1.0", "P2", "2.0", "P3", "3.0"}},
        {8, {" . . . ", "OJIP", "P1", "1.0", "P2", "2.0", "P3", "3.0"}},
        {15, {" . . . ", "OJIP", "P1", "1.0", "P2", "2.0", "P3", "3.0"}},
        {16, {" . . . ", "OJIP", "P2", "2.0", "P3", "3.0"}},
        {23, {" . . . ", "OJIP", "P2", "2.0", "P3", "3.0"}},
        {24, {" . . . ", "OJIP", "P3", "3.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        setValueScrollOffset(c.offset);
        ko::test::RecordingCanvas canvas;
        ko::TRect rect{0, 0, 100, 500};
        p->paint(canvas, rect);
        EXPECT_EQ(dstest::drawnTexts(canvas), c.drawn);
    }
    // A negative offset is kept as 0. This also undoes the loop's last offset for the painting
    // below and for later tests.
    setValueScrollOffset(-3);
    EXPECT_EQ(valueScrollOffset(), 0);

    // rows split at 0.45; the list stops with the marker 50 pixels above the bottom
    ko::test::RecordingCanvas canvas;
    // The limit for rows is 91 - 50 = 41. P1 runs from 28 to 41 and is drawn; P2 would start at
    // 41, so one marker ends the list and P3 is not tried.
    ko::TRect rect{0, 0, 100, 91};
    p->paint(canvas, rect);
    EXPECT_EQ(dstest::drawnTexts(canvas), (std::vector<std::string>{"OJIP", "P1", "1.0", " . . . "}));
    EXPECT_EQ(canvas.lines()[4], "textRect 0,28,44,41 8,28 'P1'");
    // The item also takes 40 pixels off the bottom for whatever is painted after it: 91 - 40 = 51.
    EXPECT_EQ(rect.Bottom, 51);
}
