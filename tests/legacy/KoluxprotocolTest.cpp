/*
 * Pins what the older value classes paint, write as text lines and write as JSON, and how the ALAI
 * and PAR reference lists interpolate. Most cases sit in tables that pair a factory with the exact
 * expected output; a loop builds a fresh value per case and compares the whole result. Measured
 * ALAI and PAR values take their reference from a list while they are constructed, so the lists
 * must be filled first. The later tests cover sorting, times that cannot be converted, and the
 * difference between reference and measured forms.
 */
#include "legacy/Koluxprotocol.h"

#include "dataset/koLuxData.h"
#include "support/RecordingCanvas.h"
#include "tools/devsim/ImageBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace verdolux;
using vltest::packTime;
using Lines = std::vector<std::string>;

namespace {

const TVerdoTime kTime = packTime(2020, 11, 3, 9, 5, 7);
const std::string T = "9:05:07  3.11.2020";

// Goes through data and size, so the comparison covers exactly the bytes written, tabs and final
// line feed included.
std::string textOf(TAnyValue& value, int flags)
{
    ko::TMStream stream;
    value.writeText(stream, flags);
    return std::string(stream.data, static_cast<size_t>(stream.size()));
}

// Returns everything the canvas has recorded so far, so a caller that prepares the canvas has to
// clear it before painting.
Lines paintOf(TAnyValue& value, ko::test::RecordingCanvas& canvas)
{
    value.paint(&canvas, 0, 0, 100, 200);
    return canvas.lines();
}

Lines paintOf(TAnyValue& value)
{
    ko::test::RecordingCanvas canvas;
    return paintOf(value, canvas);
}

// a JSON object written by a fresh writer: members at four blanks
std::string object(const Lines& members)
{
    std::string out = "{\r\n";
    // The separator goes before each member except the first, so there is no comma ahead of the
    // closing brace. Line ends are CR LF, unlike the text lines, which end in LF alone.
    for (size_t i = 0; i < members.size(); ++i)
        out += (i ? ",\r\n    " : "    ") + members[i];
    return out + "\r\n}";
}

// What a value with no position and no description writes: the position becomes "NA", while the
// description stays an empty string.
const Lines kCommon = {"\"time\":\"" + T + "\"", "\"gps\":\"NA\"", "\"description\":\"\""};

// The order is part of the expectation: type first, then the three common members, then those of
// the kind.
Lines members(const std::string& type, const Lines& own)
{
    Lines out = {"\"type\":\"" + type + "\""};
    out.insert(out.end(), kCommon.begin(), kCommon.end());
    out.insert(out.end(), own.begin(), own.end());
    return out;
}

// One row, id 5, under which a reading of 0.5 gives the 2.50 % seen in the paint and text cases.
// ResultName appears without its blank as the JSON type, and SourceName labels the reading when
// painted.
TNTable nitrogenTable()
{
    TNTable table;
    TNTable::DATA row;
    row.id = 5;
    row.PlantName = "Wheat";
    row.PartName = "Leaf";
    row.ResultName = "N leaf";
    row.SourceName = "NDGI";
    row.Koef[0] = 4;
    row.Koef[1] = 1;
    row.Koef[2] = 0.5f;
    row.Koef[3] = 2;
    table.insert(row);
    return table;
}

// Cases hand out its address, so it has to live as long as the values they build; at namespace
// scope it outlasts every test.
const TNTable kNTable = nitrogenTable();

// Filled on the first call and shared afterwards. With a single reference for 45 degrees, time
// plays no part: a measured 300 is set against 1000 and gives 0.30.
TRefList& alaiRefs()
{
    static TRefList list;
    if (list.empty()) {
        TVerdoTime t = packTime(2020, 11, 3, 9, 0, 0);
        list.add(std::make_unique<TALAIValue>(&t, 45, 1000));
    }
    return list;
}

// The PAR counterpart: one reference of 500, so the measured 250 below has the ratio 0.50.
TParRefList& parRefs()
{
    static TParRefList list;
    if (list.empty()) {
        TVerdoTime t = packTime(2020, 11, 3, 9, 0, 0);
        list.add(std::make_unique<TPARValue2>(&t, 9, 9, 500));
    }
    return list;
}

using Make = std::function<std::unique_ptr<TAnyValue>()>;

// Captures the arguments by value, so the factory can be kept in a static table and called later.
// Each call builds a new value at kTime; the arguments must therefore be those that follow the
// time in the constructor of V.
template <class V, class... A> Make make(A... args)
{
    return [=] { return std::unique_ptr<TAnyValue>(new V(&kTime, args...)); };
}

// Must stay above the case tables: those copy the factories while the statics of this file are
// initialised in order, and would otherwise copy empty functions. The reference list itself is
// built when the factory is first called.
Make measuredAlai = [] { return std::unique_ptr<TAnyValue>(new TALAIValue(&kTime, 3, 4, 45, 300, alaiRefs())); };
Make measuredPar = [] { return std::unique_ptr<TAnyValue>(new TPARValue2(&kTime, 1, 2, 250, parRefs())); };

} // namespace

// ---- painted cells (recording canvas: size 8 is 7 x 13 per character, size 16 is 15 x 21)

struct PaintCase {
    const char* what;
    // A factory, not a value, so each case starts from a newly built object that its unique_ptr
    // then deletes.
    Make value;
    // Every recorded call in order, font changes included.
    Lines lines;
};

// A line is as tall as its font plus a margin: 13 + 3 = 16 at size 8 and 21 + 6 = 27 at size 16.
// Headlines are centred: "1000" is 4 * 15 = 60 wide, so it starts at (100 - 60) / 2 = 20;
// "-0.5000" is 105 wide and -2.5 is cut to -2. The Fo headline ends at 35, and a gap of 8 puts its
// first row at 43. Ratios follow a blank row: four PAR rows end at 72, so the box starts at 88,
// while five ALAI rows push it to 104.
const PaintCase kPaintCases[] = {
    {"Fo: headline, gap 8, rows split at 65",
     make<TFoValue>(1200, 200),
     {"setFontSize 16", "textRect 0,8,100,35 20,11 '1000'", "setFontSize 8", "textRect 0,43,65,59 5,43 'Backgr'",
      "textRect 65,43,100,59 65,43 '200'", "textRect 0,59,65,75 5,59 'Flash'", "textRect 65,59,100,75 65,59 '1200'"}},
    {"Ft below its background",
     make<TFtValue>(95, 100),
     {"setFontSize 16", "textRect 0,8,100,35 35,11 '-5'", "setFontSize 8", "textRect 0,43,65,59 5,43 'Backgr'",
      "textRect 65,43,100,59 65,43 '100'", "textRect 0,59,65,75 5,59 'Flash'", "textRect 65,59,100,75 65,59 '95'"}},
    {"QY leaves a blank row",
     make<TQYValue>(500, 100, 2100, 100),
     {"setFontSize 16", "textRect 0,8,100,35 20,11 '0.80'", "setFontSize 8", "textRect 0,43,65,59 5,43 'Fo Backgr'",
      "textRect 65,43,100,59 65,43 '100'", "textRect 0,59,65,75 5,59 'Fo Flash'", "textRect 65,59,100,75 65,59 '500'",
      "textRect 0,91,65,107 5,91 'Fm Backgr'", "textRect 65,91,100,107 65,91 '100'",
      "textRect 0,107,65,123 5,107 'Fm Flash'", "textRect 65,107,100,123 65,107 '2100'"}},
    {"PRI",
     make<TPRIValue>(300, 100),
     {"setFontSize 16", "textRect 0,8,100,35 5,11 '0.5000'", "setFontSize 8", "textRect 0,43,65,59 5,43 '525 [nm]'",
      "textRect 65,43,100,59 65,43 '300'", "textRect 0,59,65,75 5,59 '592 [nm]'", "textRect 65,59,100,75 65,59 '100'"}},
    {"NDVI labels its first reading 635",
     make<TNDVIValue>(100, 300),
     {"setFontSize 16", "textRect 0,8,100,35 -2,11 '-0.5000'", "setFontSize 8", "textRect 0,43,65,59 5,43 '635 [nm]'",
      "textRect 65,43,100,59 65,43 '100'", "textRect 0,59,65,75 5,59 '760 [nm]'", "textRect 65,59,100,75 65,59 '300'"}},
    {"OD: rows from the band's bottom",
     make<TODValue>(32, 900, 100, 8000),
     {"setFontSize 16", "textRect 0,8,100,35 5,11 '1.0000'", "setFontSize 8", "textRect 0,35,65,51 5,35 'Flash'",
      "textRect 65,35,100,51 65,35 '900'", "textRect 0,51,65,67 5,51 'Backg'", "textRect 65,51,100,67 65,51 '100'",
      "textRect 0,67,65,83 5,67 'Level'", "textRect 65,67,100,83 65,67 '8000'"}},
    {"nitrogen",
     [] { return std::unique_ptr<TAnyValue>(new TNValue(&kTime, 5, 0.5f, &kNTable)); },
     {"setFontSize 8", "textRect 0,8,100,24 32,9 'Wheat'", "textRect 0,24,100,40 36,25 'Leaf'", "setFontSize 16",
      "textRect 0,40,100,67 5,43 '2.50 %'", "setFontSize 8", "textRect 0,67,65,83 5,67 'NDGI'",
      "textRect 65,67,100,83 65,67 '0.5000 '"}},
    {"temperature", make<TTemperatureValue>(21.456f), {"setFontSize 16", "textRect 0,8,100,35 12,11 '21.46'"}},
    {"PAR", make<TPARValue>(1500), {"setFontSize 16", "textRect 0,8,100,35 20,11 '1500'"}},
    {"BWI: five rows, a blank row, the risk",
     make<TBWIValue>(2, 37, 300, 1200),
     {"setFontSize 8", "textRect 0,8,50,24 5,8 'bwi'", "textRect 50,8,100,24 50,8 '37'", "setFontSize 8",
      "textRect 0,24,50,40 5,24 'Fo'", "textRect 50,24,100,40 50,24 '300'", "setFontSize 8",
      "textRect 0,40,50,56 5,40 'Fm'", "textRect 50,40,100,56 50,40 '1200'", "setFontSize 8",
      "textRect 0,56,50,72 5,56 'Fv'", "textRect 50,56,100,72 50,56 '900'", "setFontSize 8",
      "textRect 0,72,50,88 5,72 'Qy'", "textRect 50,72,100,88 50,72 '0.75'", "setFontSize 16",
      "textRect 0,104,100,131 20,107 'HIGH'"}},
    {"ALAI measured: reference row, blank row, ratio",
     measuredAlai,
     {"setFontSize 8", "textRect 0,8,50,24 5,8 'Value'", "textRect 50,8,100,24 50,8 '300'", "setFontSize 8",
      "textRect 0,24,50,40 5,24 'ID'", "textRect 50,24,100,40 50,24 '3'", "setFontSize 8",
      "textRect 0,40,50,56 5,40 'TID'", "textRect 50,40,100,56 50,40 '4'", "setFontSize 8",
      "textRect 0,56,50,72 5,56 'Angle'", "textRect 50,56,100,72 50,56 '45'", "setFontSize 8",
      "textRect 0,72,50,88 5,72 'Refer.'", "textRect 50,72,100,88 50,72 '1000.0'", "setFontSize 16",
      "textRect 0,104,100,131 20,107 '0.30'"}},
    {"ALAI reference: four rows only",
     make<TALAIValue>(45, 1000),
     {"setFontSize 8", "textRect 0,8,50,24 5,8 'Value'", "textRect 50,8,100,24 50,8 '1000'", "setFontSize 8",
      "textRect 0,24,50,40 5,24 'ID'", "textRect 50,24,100,40 50,24 '0'", "setFontSize 8",
      "textRect 0,40,50,56 5,40 'TID'", "textRect 50,40,100,56 50,40 '0'", "setFontSize 8",
      "textRect 0,56,50,72 5,56 'Angle'", "textRect 50,56,100,72 50,56 '45'"}},
    {"PAR measured: ratio box at 88",
     measuredPar,
     {"setFontSize 8", "textRect 0,8,50,24 5,8 'Value'", "textRect 50,8,100,24 50,8 '250'", "setFontSize 8",
      "textRect 0,24,50,40 5,24 'ID'", "textRect 50,24,100,40 50,24 '1'", "setFontSize 8",
      "textRect 0,40,50,56 5,40 'TID'", "textRect 50,40,100,56 50,40 '2'", "setFontSize 8",
      "textRect 0,56,50,72 5,56 'Refer.'", "textRect 50,56,100,72 50,56 '500.0'", "setFontSize 16",
      "textRect 0,88,100,115 20,91 '0.50'"}},
};

TEST(OlderValuePaint, CellsAsRecordedCalls)
{
    for (const PaintCase& c : kPaintCases) {
        SCOPED_TRACE(c.what);
        auto value = c.value();
        // Compares the full list, so an added, dropped or reordered call fails even if the cell
        // would look the same.
        EXPECT_EQ(paintOf(*value), c.lines);
    }
}

TEST(OlderValuePaint, FourLedsKeepTheFontTheyFind)
{
    ko::test::RecordingCanvas canvas;
    // The size is set and then cleared from the record, so the list holds only calls made by
    // paint. The clear leaves the font itself alone: the rows are 27 tall, as size 16 demands, and
    // no setFontSize appears.
    canvas.setFontSize(16);
    canvas.clear();
    T4LEDValue value(&kTime, 1, 2, 3, 4);
    EXPECT_EQ(paintOf(value, canvas),
              (Lines{"textRect 0,8,65,35 5,8 '565 [nm]'", "textRect 65,8,100,35 65,8 '1'",
                     "textRect 0,35,65,62 5,35 '660 [nm]'", "textRect 65,35,100,62 65,35 '2'",
                     "textRect 0,62,65,89 5,62 '635 [nm]'", "textRect 65,62,100,89 65,62 '3'",
                     "textRect 0,89,65,116 5,89 '760 [nm]'", "textRect 65,89,100,116 65,89 '4'"}));
}

// As a single, 0.65 is slightly below 0.65. Multiplied by 100 in double precision it gives
// 64.999998, which would be cut to 64; rounded to a single the product is 65. The width 120
// likewise gives 78 instead of 77. In the third case the split is measured from the left edge: 10
// + 65 = 75.
TEST(OlderValuePaint, RowSplitIsTakenInSinglePrecision)
{
    struct {
        int left, right;
        std::string label, value;
    } cases[] = {
        {0, 100, "textRect 0,0,65,16 5,0 'a'", "textRect 65,0,100,16 65,0 '7'"},
        {0, 120, "textRect 0,0,78,16 5,0 'a'", "textRect 78,0,120,16 78,0 '7'"},
        {10, 110, "textRect 10,0,75,16 15,0 'a'", "textRect 75,0,110,16 75,0 '7'"},
    };
    for (const auto& c : cases) {
        ko::test::RecordingCanvas canvas;
        // The bottom of 999 has no effect, nor has the 0 further down: the row takes its height
        // from the font, 16 here.
        paintValueRow(&canvas, {c.left, 0, c.right, 999}, 0.65f, "a", 7);
        EXPECT_EQ(canvas.lines(), (Lines{c.label, c.value}));
    }
    ko::test::RecordingCanvas canvas;
    paintTextRow(&canvas, {0, 4, 100, 0}, 0.5f, "x", "-3");
    EXPECT_EQ(canvas.lines(), (Lines{"textRect 0,4,50,20 5,4 'x'", "textRect 50,4,100,20 50,4 '-3'"}));
}

// A stored reference of 0 is used as it is, unlike an empty list, which gives 1. The ratio 250 / 0
// is then shown as "NaN", centred at (100 - 45) / 2, cut to 27.
TEST(OlderValuePaint, MeasuredReadingWithZeroReferenceShowsNaN)
{
    TParRefList zero;
    TVerdoTime t = packTime(2020, 1, 1, 0, 0, 0);
    zero.add(std::make_unique<TPARValue2>(&t, 1, 1, 0));
    TPARValue2 value(&kTime, 1, 2, 250, zero);
    EXPECT_EQ(paintOf(value).back(), "textRect 0,88,100,115 27,91 'NaN'");
}

// ---- text lines

struct TextCase {
    const char* what;
    Make value;
    // Column mask: 0x02 source readings, 0x04 computed values, 0x08 position, 0x10 description.
    // Bit 0x01 concerns the export's choice of values and leaves a line unchanged.
    int flags;
    std::string line;
};

// Expected numbers can be checked by hand. QY of 600, 100, 500, 100 has Fo 500 and Fm 400, so (400
// - 500) / 400 = -0.25. OD is the decimal logarithm of level over flash minus background: 8000 /
// 800 = 10 gives 1, and so does -8000 / -800. Fm of 0 gives 0.00 in QY but NaN in BWI. The
// reference column counts as computed for ALAI but as source for PAR, which is why the single-flag
// lines differ. Reference forms leave the value cell blank and put their reading in the reference
// column.
const TextCase kTextCases[] = {
    {"Fo source and computed", make<TFoValue>(1200, 200), 0x06, T + "\t200\t1200\t1000\t\n"},
    {"no flags: time only", make<TFoValue>(1200, 200), 0, T + "\t\n"},
    {"Selected Only changes nothing", make<TFoValue>(1200, 200), 0x01, T + "\t\n"},
    {"empty description column", make<TFoValue>(1200, 200), 0x10, T + "\t\t\n"},
    {"no position", make<TFtValue>(95, 100), 0x0C, T + "\tNA\t-5\t\n"},
    {"QY readings background first", make<TQYValue>(500, 100, 2100, 100), 0x02, T + "\t100\t500\t100\t2100\t\n"},
    {"QY of Fm exactly 0", make<TQYValue>(500, 100, 100, 100), 0x04, T + "\t0.00\t\n"},
    {"QY negative", make<TQYValue>(600, 100, 500, 100), 0x04, T + "\t-0.25\t\n"},
    {"NDVI", make<TNDVIValue>(100, 300), 0x06, T + "\t100\t300\t-0.5000\t\n"},
    {"PRI of two zero readings", make<TPRIValue>(0, 0), 0x04, T + "\tNaN\t\n"},
    {"four LEDs have no computed column", make<T4LEDValue>(1, 2, 3, 4), 0x04, T + "\t\n"},
    {"four LEDs", make<T4LEDValue>(1, 2, 3, 4), 0x02, T + "\t1\t2\t3\t4\t\n"},
    {"OD keeps its name column", make<TODValue>(32, 900, 100, 8000), 0x04, T + "\tOD 680 nm\t1.0000\t\n"},
    {"OD of level 0", make<TODValue>(33, 900, 100, 0), 0x06, T + "\tOD 720 nm\t900\t100\t0\tNaN\t\n"},
    {"OD flash at background", make<TODValue>(7, 100, 100, 5), 0x04, T + "\tError ID\tNaN\t\n"},
    {"OD negative level", make<TODValue>(32, 100, 900, -8000), 0x04, T + "\tOD 680 nm\t1.0000\t\n"},
    {"nitrogen", [] { return std::unique_ptr<TAnyValue>(new TNValue(&kTime, 5, 0.5f, &kNTable)); }, 0x06,
     T + "\tWheat\tLeaf\t0.5000\t2.50\t\n"},
    {"nitrogen names without flags", [] { return std::unique_ptr<TAnyValue>(new TNValue(&kTime, 5, 0.5f, &kNTable)); },
     0, T + "\tWheat\tLeaf\t\n"},
    {"temperature whatever the flags", make<TTemperatureValue>(21.456f), 0, T + "\t21.46\t\n"},
    {"PAR", make<TPARValue>(1500), 0x06, T + "\t1500\t\n"},
    {"BWI computed only", make<TBWIValue>(1, 37, 600, 400), 0x04, T + "\t-200\t-0.50\t\n"},
    {"BWI risk after the computed columns", make<TBWIValue>(0, 37, 600, 400), 0x06,
     T + "\t37\t600\t400\t-200\t-0.50\tUNKNOWN\t\n"},
    {"BWI of Fm 0", make<TBWIValue>(3, 1, 50, 0), 0x04, T + "\t-50\tNaN\t\n"},
    {"ALAI measured", measuredAlai, 0x06, T + "\t300\t45\t3\t4\t1000.0\t0.30\t\n"},
    {"ALAI reference", make<TALAIValue>(45, 1000), 0x06, T + "\t\t45\t0\t0\t1000\t\t\n"},
    {"ALAI source only", measuredAlai, 0x02, T + "\t300\t45\t3\t4\t\n"},
    {"ALAI computed only", measuredAlai, 0x04, T + "\t1000.0\t0.30\t\n"},
    {"PAR measured", measuredPar, 0x06, T + "\t250\t1\t2\t500.0\t0.50\t\n"},
    {"PAR reference keeps its IDs", make<TPARValue2>(1, 2, 400), 0x06, T + "\t\t1\t2\t400\t\t\n"},
    {"PAR computed only", measuredPar, 0x04, T + "\t0.50\t\n"},
    {"PAR reference computed only", make<TPARValue2>(1, 2, 400), 0x04, T + "\t\t\n"},
    {"PAR source only has no empty ratio column", measuredPar, 0x02, T + "\t250\t1\t2\t500.0\t\n"},
};

TEST(OlderValueText, LinePerFlagMask)
{
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.what);
        auto value = c.value();
        // Compares the whole line, so a missing or extra tab, which would shift the columns after
        // it, is caught.
        EXPECT_EQ(textOf(*value, c.flags), c.line);
    }
}

// A tab or line break inside a cell would split the row, so writeText turns each into a blank.
// gpsText replaces the line feed but keeps the carriage return, so the line writer has to deal
// with that one itself. The stored strings stay unchanged.
TEST(OlderValueText, PositionAndDescriptionStayInTheirCells)
{
    TFoValue value(&kTime, 1200, 200);
    value.gps = "49.5\n16.25\r";
    value.description = "leaf\tnorth";
    // 0x1E is 0x02 + 0x04 + 0x08 + 0x10, which turns on all four column groups.
    EXPECT_EQ(textOf(value, 0x1E), T + "\t49.5 16.25 \t200\t1200\t1000\tleaf north\t\n");
    EXPECT_EQ(value.gpsText(), "49.5 16.25\r");
    EXPECT_EQ(value.gps, "49.5\n16.25\r");
}

// ---- JSON

struct JsonCase {
    const char* what;
    Make value;
    // Complete member list as members() builds it, with type and the common three in front.
    Lines members;
};

// Types and keys are the display names without blanks, so "ALAI - ref" becomes "ALAI-ref", and the
// degree sign is written as an escape. Mostly raw readings are stored: Fv, Qy and the ratios are
// absent, though BWI adds its risk text. "Ref" is written for measured forms only, since a
// reference's own reading already stands under "value".
const JsonCase kJsonCases[] = {
    {"Fo", make<TFoValue>(1200, 200), members("Fo", {"\"Backgr\":200", "\"Flash\":1200"})},
    {"QY keys lose their blanks", make<TQYValue>(500, 100, 2100, 100),
     members("QY", {"\"FoBackgr\":100", "\"FoFlash\":500", "\"FmBackgr\":100", "\"FmFlash\":2100"})},
    {"NDVI", make<TNDVIValue>(100, 300), members("NDVI", {"\"LedA\":100", "\"LedB\":300"})},
    {"four LEDs", make<T4LEDValue>(1, 2, 3, 4),
     members("QLEDX", {"\"LedA\":1", "\"LedB\":2", "\"LedC\":3", "\"LedD\":4"})},
    {"OD background first", make<TODValue>(32, 900, 100, 8000),
     members("OD680nm", {"\"Backg\":100", "\"Flash\":900", "\"Level\":8000"})},
    {"nitrogen: the reading, not the estimate",
     [] { return std::unique_ptr<TAnyValue>(new TNValue(&kTime, 5, 0.5f, &kNTable)); },
     members("Nleaf", {"\"id\":5", "\"value\":0.5"})},
    {"temperature", make<TTemperatureValue>(21.5f), members("Temperature[\\u00B0C]", {"\"value\":21.5"})},
    {"PAR", make<TPARValue>(1500), members("PAR[uE]", {"\"value\":1500"})},
    {"BWI", make<TBWIValue>(7, 37, 400, 2000),
     members("BWI", {"\"bwi\":37", "\"Fo\":400", "\"Fm\":2000", "\"risk\":\"UNKNOWN\""})},
    {"ALAI measured", measuredAlai,
     members("ALAI", {"\"Ang\":45", "\"ID\":3", "\"TID\":4", "\"Ref\":1000.0", "\"value\":300"})},
    {"ALAI reference has no Ref", make<TALAIValue>(45, 1000),
     members("ALAI-ref", {"\"Ang\":45", "\"ID\":0", "\"TID\":0", "\"value\":1000"})},
    {"PAR measured", measuredPar, members("PAR", {"\"ID\":1", "\"TID\":2", "\"Ref\":500.0", "\"value\":250"})},
    {"PAR reference", make<TPARValue2>(1, 2, 400), members("PAR-ref", {"\"ID\":1", "\"TID\":2", "\"value\":400"})},
};

TEST(OlderValueJson, MembersPerKind)
{
    for (const JsonCase& c : kJsonCases) {
        SCOPED_TRACE(c.what);
        auto value = c.value();
        // A fresh writer per case, because object() expects the indentation of an outermost
        // object.
        JSON json;
        EXPECT_EQ(value->toJson(json), object(c.members));
        // The width must be back at 0, or the next object written with the same writer would be
        // indented too far.
        EXPECT_EQ(json.width, 0);
    }
}

// The position's line feed becomes a blank, as in the text line, while the description keeps its
// own as an escape, so no text is lost there.
TEST(OlderValueJson, PositionAndDescriptionText)
{
    TPRIValue value(&kTime, 300, 100);
    value.gps = "a\nb";
    value.description = "say \"hi\"\n";
    JSON json;
    // Puts the writer eight blanks deep, as if inside an outer object; width and indent are set
    // together so that they agree.
    json.width = 8;
    json.indent = "        ";
    // The qualified call skips the overrides and gives the common members alone. Each begins with
    // a comma and line break, because the type member is expected to stand before them.
    EXPECT_EQ(value.TAnyValue::jsonMembers(json), ",\r\n        \"time\":\"" + T +
                                                      "\",\r\n        \"gps\":\"a b\",\r\n"
                                                      "        \"description\":\"say \\\"hi\\\"\\u000A\"");
}

// Two ways to have no row: an id the table lacks and no table at all. Painting, text and name
// depend on the row, and toJson needs the name for its type. jsonMembers gets by with the id and
// reading stored in the value itself, so it still works.
TEST(OlderValueJson, MissingNitrogenRowFailsEverythingButTheMembers)
{
    TNValue missing(&kTime, 6, 0.5f, &kNTable);
    TNValue noTable(&kTime, 5, 0.5f, nullptr);
    for (TNValue* value : {&missing, &noTable}) {
        ko::test::RecordingCanvas canvas;
        ko::TMStream stream;
        JSON json;
        EXPECT_THROW(value->paint(&canvas, 0, 0, 100, 100), ko::Exception);
        EXPECT_THROW(value->writeText(stream, 0x06), ko::Exception);
        // The lookup fails before the first byte is written, so an export is not left with half a
        // line.
        EXPECT_EQ(stream.size(), 0);
        EXPECT_THROW(value->name(), ko::Exception);
        EXPECT_THROW(value->toJson(json), ko::Exception);
        // Also after the exception the writer is at its outermost level and can be used again.
        EXPECT_EQ(json.width, 0);
        EXPECT_NE(value->jsonMembers(json).find("\"id\":"), std::string::npos);
    }
    // Checks just the message; that name() throws at all is already ensured by the loop above.
    try {
        missing.name();
    } catch (const ko::Exception& e) {
        EXPECT_STREQ(e.what(), "Unknown id for N-Table");
    }
}

// ---- reference lists

namespace {

// One reference reading, from which the test builds both an ALAI and a PAR value.
struct Ref {
    TVerdoTime time;
    int value;
};

struct RefCase {
    const char* what;
    std::vector<Ref> refs; // added in this order, then sorted
    // Time of the measurement for which the reference is looked up.
    TVerdoTime at;
    float expected;
};

// Clock times 10:00 and 10:10 on the same day, not readings; the readings in the cases happen to
// include 1000 as well.
const TVerdoTime k1000 = packTime(2000, 1, 1, 10, 0, 0);
const TVerdoTime k1010 = packTime(2000, 1, 1, 10, 10, 0);

const RefCase kRefCases[] = {
    {"none", {}, k1000, 1.0f},
    {"one, later", {{k1010, 700}}, k1000, 700.0f},
    {"one, earlier", {{k1000, 700}}, k1010, 700.0f},
    {"before the first", {{k1010, 2000}, {k1000, 1000}}, packTime(2000, 1, 1, 9, 0, 0), 1000.0f},
    {"in the first's second", {{k1010, 2000}, {k1000, 1000}}, k1000, 1000.0f},
    {"between", {{k1010, 2000}, {k1000, 1000}}, packTime(2000, 1, 1, 10, 5, 0), 1500.0f},
    {"in a later reference's second", {{k1000, 1000}, {k1010, 2000}}, k1010, 2000.0f},
    {"after the last", {{k1000, 1000}, {k1010, 2000}}, packTime(2001, 1, 1, 0, 0, 0), 2000.0f},
    {"single-precision second counts",
     {{packTime(2020, 6, 1, 10, 0, 0), 1000}, {packTime(2020, 6, 1, 11, 0, 0), 2000}},
     packTime(2020, 6, 1, 10, 30, 0),
     1508.772f},
    {"calendar order, not word order",
     {{packTime(2000, 2, 1, 0, 0, 0), 2000}, {packTime(2000, 1, 2, 0, 0, 0), 1000}},
     packTime(2000, 1, 16, 12, 0, 0),
     1483.3334f},
};

} // namespace

TEST(OlderReferenceLists, InterpolationCases)
{
    for (const RefCase& c : kRefCases) {
        SCOPED_TRACE(c.what);
        TRefList alai;
        TParRefList par;
        for (const Ref& r : c.refs) {
            alai.add(std::make_unique<TALAIValue>(&r.time, 45, r.value));
            alai.add(std::make_unique<TALAIValue>(&r.time, 90, r.value * 3)); // another angle never takes part
            par.add(std::make_unique<TPARValue2>(&r.time, 1, 2, r.value));
        }
        // The cases add references out of order, and the lookup between neighbours relies on time
        // order, so both lists are sorted first.
        alai.sort();
        par.sort();
        EXPECT_NEAR(alai.refValue(&c.at, 45), c.expected, 0.0005);
        EXPECT_NEAR(par.refValue(&c.at), c.expected, 0.0005);
        // The measuring constructor must arrive at the same reference as a direct lookup.
        EXPECT_NEAR(TALAIValue(&c.at, 1, 2, 45, 10, alai).reference, c.expected, 0.0005);
    }
}

TEST(OlderReferenceLists, InvalidTimeRaisesOnlyWithTwoReferences)
{
    // Month 0 cannot be converted to seconds.
    const TVerdoTime invalid = packTime(2000, 0, 1, 0, 0, 0);
    TRefList alai;
    TParRefList par;
    alai.add(std::make_unique<TALAIValue>(&k1000, 45, 1000));
    par.add(std::make_unique<TPARValue2>(&k1000, 1, 2, 1000));
    // A single reference is returned without looking at the time, so nothing is converted and
    // nothing raised.
    EXPECT_EQ(alai.refValue(&invalid, 45), 1000.0f);
    EXPECT_EQ(par.refValue(&invalid), 1000.0f);
    alai.add(std::make_unique<TALAIValue>(&k1010, 45, 2000));
    par.add(std::make_unique<TPARValue2>(&k1010, 1, 2, 2000));
    // With two references the position between them needs seconds, so the conversion error leaves
    // the constructor and no value is created.
    EXPECT_THROW(TALAIValue(&invalid, 1, 1, 45, 5, alai), ko::ConvertError);
    EXPECT_THROW(TPARValue2(&invalid, 1, 1, 5, par), ko::ConvertError);
    EXPECT_EQ(alai.refValue(&invalid, 7), 1.0f); // an angle without references converts nothing

    // Sorting converts times as well. Two entries are needed, since a list of one has nothing to
    // compare.
    TParRefList unsortable;
    unsortable.add(std::make_unique<TPARValue2>(&invalid, 1, 2, 1));
    unsortable.add(std::make_unique<TPARValue2>(&k1000, 1, 2, 2));
    EXPECT_THROW(unsortable.sort(), ko::ConvertError);
}

// The older lists work with single-precision second counts, the current ones with exact seconds.
TEST(OlderReferenceLists, SideBySideWithTheCurrentList)
{
    const TVerdoTime t0 = packTime(2020, 6, 1, 10, 0, 0), t1 = packTime(2020, 6, 1, 11, 0, 0);
    const TVerdoTime at = packTime(2020, 6, 1, 10, 30, 0);
    TRefList older;
    older.add(std::make_unique<TALAIValue>(&t0, 45, 1000));
    older.add(std::make_unique<TALAIValue>(&t1, 45, 2000));
    older.sort();
    TALAIref current;
    // Fills the current list with the same two readings; it holds datasets with an ALAI item in
    // each, where the older list holds the values directly.
    for (auto [t, v] : {std::pair{t0, 1000}, std::pair{t1, 2000}}) {
        auto dataset = std::make_unique<TLuxDataset>(&t, nullptr);
        dataset->add(makeItem<TALAIData>(0, 0, 45, v));
        current.add(std::move(dataset));
    }
    current.sort();
    // Same readings and times, yet 8.772 apart. The current list gets exactly half of the hour,
    // 1800 / 3600, hence the plain equality below.
    EXPECT_NEAR(older.refValue(&at, 45), 1508.772, 0.0005);
    EXPECT_EQ(current.refValue(at, 45), 1500.0f);
}

// The constructor used decides the form: without a list the value is a reference and its own
// reading becomes the reference; with a list it is measured and the reference is looked up. The
// form also selects the name.
TEST(OlderValueForms, ReferenceAndMeasuredForms)
{
    TVerdoTime t = packTime(2000, 1, 1, 10, 0, 0);
    TALAIValue ref(&t, 45, 1000);
    EXPECT_TRUE(ref.isReference);
    EXPECT_EQ(ref.reference, 1000.0f);
    // The reference constructor for ALAI takes no IDs, so both stay 0.
    EXPECT_EQ(ref.id, 0);
    EXPECT_EQ(ref.tid, 0);
    EXPECT_EQ(ref.angle, 45);
    EXPECT_EQ(ref.time, t);
    EXPECT_EQ(ref.name(), "ALAI - ref");
    // Stays 0 until the owner of the value numbers it.
    EXPECT_EQ(ref.index, 0);
    EXPECT_EQ(ref.gps, "");

    TRefList list;
    list.add(std::make_unique<TALAIValue>(&t, 45, 1000));
    TVerdoTime later = packTime(2000, 1, 1, 10, 10, 0);
    list.add(std::make_unique<TALAIValue>(&later, 45, 2000));
    list.sort();
    TVerdoTime between = packTime(2000, 1, 1, 10, 5, 0);
    TALAIValue measured(&between, 3, 4, 45, 300, list);
    EXPECT_FALSE(measured.isReference);
    // Halfway between 10:00 and 10:10, so halfway between 1000 and 2000.
    EXPECT_EQ(measured.reference, 1500.0f);
    EXPECT_EQ(measured.id, 3);
    EXPECT_EQ(measured.tid, 4);
    EXPECT_EQ(measured.name(), "ALAI");

    TPARValue2 parRef(&t, 1, 2, 400);
    EXPECT_TRUE(parRef.isReference);
    EXPECT_EQ(parRef.reference, 400.0f);
    EXPECT_EQ(parRef.id, 1); // a PAR reference keeps its IDs
    EXPECT_EQ(parRef.tid, 2);
    EXPECT_EQ(parRef.name(), "PAR - ref");
    TParRefList empty;
    TPARValue2 parMeasured(&t, 1, 2, 250, empty);
    EXPECT_FALSE(parMeasured.isReference);
    // An empty list is not an error: the reference falls back to 1, and the ratio below equals the
    // reading, 250 / 1.
    EXPECT_EQ(parMeasured.reference, 1.0f);
    EXPECT_EQ(parMeasured.name(), "PAR");
    EXPECT_EQ(parMeasured.ratio(), 250.0);
    EXPECT_EQ(TPARValue(&t, 7).name(), "PAR [uE]");
}
