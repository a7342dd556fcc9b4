/*
 * Runs every kind of measured item through the same steps: compute, which reports results through
 * the event, then paint, jsonMembers and fillValues, each compared with a text from a table.
 * Derived values are stored in the item by compute, so drawing and export depend on it having run
 * first. Further tests cover limits of the formulas, names chosen by numeric code, repeated export
 * into one table and the logging of a missing nitrogen row. A result that can't be formed is
 * mostly NaN, though Qy falls back to 0.
 */
#include "dataset/ItemSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

using namespace verdolux;
using dstest::members;
using Texts = std::vector<std::string>;

namespace {

// The table is built on first use and lives until the program ends, so items can hold its address.
// The expected values follow K1 + (K0 - K1) / (1 + (x / K2)^K3). For row 5 a reading of 0 gives
// 50, 0.5 gives 10 + 40 / 2 = 30 and 1 gives 10 + 40 / 5 = 18.
const TNTable& nitrogenTable()
{
    static TNTable table = [] {
        TNTable t;
        TNTable::DATA row;
        row.id = 5;
        row.PlantName = "Wheat";
        row.PartName = "Leaf";
        row.ResultName = "N content";
        row.SourceName = "NDGI";
        row.Koef[0] = 50;
        row.Koef[1] = 10;
        row.Koef[2] = 0.5f;
        row.Koef[3] = 2;
        t.insert(row);
        // The same row object is changed and inserted again, so whatever is not set here carries
        // over from the row before.
        row.id = 6;
        row.Koef[2] = 0; // no halfway reading
        t.insert(row);
        row.id = 7;
        // With a reading of 0.5 the quotient is -1, and -1 to the power of 1.5 has no real value,
        // so the result is NaN.
        row.Koef[2] = -0.5f; // a negative quotient
        row.Koef[3] = 1.5f;
        t.insert(row);
        return t;
    }();
    return table;
}

// Minutes are sixtieths of a degree and the hemisphere gives the sign: 16 degrees 15 minutes W
// becomes -16.25, and 49 degrees 30 minutes N becomes 49.5.
TCoordinate coordinate(int degrees, double minutes, char hemisphere)
{
    TCoordinate c;
    c.degrees = degrees;
    c.minutes = minutes;
    c.hemisphere = hemisphere;
    return c;
}

// One item with everything it is expected to show. make builds a new item on each call, so no
// computed state passes between tests and the nitrogen table is not touched while the static array
// is being set up.
struct Case {
    const char* what;
    std::function<TLuxItem*()> make;
    std::string name;
    std::string reports; // through onValue
    Texts drawn;         // the texts of the cell, top to bottom
    std::string json;    // the members of a fresh writer
    std::string columns; // the export columns, computed ones with "*"
};

// In the wrapping Fo row, INT_MIN - 1 becomes 2147483647; cell and export show that integer, while
// the report passes through float and rounds to 2147483648. OD is log10(level / (flash -
// background)), so 1000 / 500 gives 0.30103, and a difference or level of 0 gives NaN. Nitrogen id
// 261 finds row 5, its value modulo 256, but JSON keeps 261. ALAI and PAR divide the value by the
// reference: 300 / 1500 = 0.2.
const Case kCases[] = {
    {"Fo",
     [] { return new TFoData(1200, 200); },
     "Fo",
     "Fo=1000",
     {"Fo", "1000", "Backgr", "200", "Flash", "1200"},
     members({"\"Backgr\":200", "\"Flash\":1200"}),
     "Backgr=200|Flash=1200|Fo=1000"},
    {"Ft below the background",
     [] { return new TFtData(95, 100); },
     "Ft",
     "Ft=-5",
     {"Ft", "-5", "Backgr", "100", "Flash", "95"},
     members({"\"Backgr\":100", "\"Flash\":95"}),
     "Backgr=100|Flash=95|Ft=-5"},
    {"Fo wraps and exports the exact integer",
     [] { return new TFoData(INT_MIN, 1); },
     "Fo",
     "Fo=2147483648",
     {"Fo", "2147483647", "Backgr", "1", "Flash", "-2147483648"},
     members({"\"Backgr\":1", "\"Flash\":-2147483648"}),
     "Backgr=1|Flash=-2147483648|Fo=2147483647"},
    {"Qy",
     [] { return new TQyData(500, 100, 2100, 100); },
     "Qy",
     "Qy=0.8",
     {"Qy", "0.80", "Fo Backgr", "100", "Fo Flash", "500", "Fm Backgr", "100", "Fm Flash", "2100"},
     members({"\"FoBackgr\":100", "\"FoFlash\":500", "\"FmBackgr\":100", "\"FmFlash\":2100"}),
     "Fo Backgr=100|Fo Flash=500|Fm Backgr=100|Fm Flash=2100|Qy=0.80*"},
    {"PRI",
     [] { return new TPRIData(300, 100); },
     "PRI",
     "PRI=0.5",
     {"PRI", "0.5000", "525 [nm]", "300", "592 [nm]", "100"},
     members({"\"LedA\":300", "\"LedB\":100"}),
     "525 [nm]=300|592 [nm]=100|PRI=0.5000*"},
    {"PRI of two zero readings",
     [] { return new TPRIData(0, 0); },
     "PRI",
     "PRI=nan",
     {"PRI", "NaN", "525 [nm]", "0", "592 [nm]", "0"},
     members({"\"LedA\":0", "\"LedB\":0"}),
     "525 [nm]=0|592 [nm]=0|PRI=NaN*"},
    {"NDVI draws 4 decimals and exports 2",
     [] { return new TNDVIData(300, 100); },
     "NDVI",
     "NDVI=0.5",
     {"NDVI", "0.5000", "760 [nm]", "300", "635 [nm]", "100"},
     members({"\"LedA\":300", "\"LedB\":100"}),
     "760 [nm]=300|635 [nm]=100|NDVI=0.50*"},
    {"four LEDs",
     [] { return new T4LedData(1, 2, 3, 4); },
     "QLEDX",
     "",
     {"QLEDX", "565 [nm]", "1", "660 [nm]", "2", "635 [nm]", "3", "760 [nm]", "4"},
     members({"\"LedA\":1", "\"LedB\":2", "\"LedC\":3", "\"LedD\":4"}),
     "565 [nm]=1|660 [nm]=2|635 [nm]=3|760 [nm]=4"},
    {"OD 680",
     [] { return new TODData(32, 600, 100, 1000); },
     "OD 680 nm",
     "OD=0.30103",
     {"OD 680 nm", "0.3010", "Backg", "100", "Flash", "600", "Level", "1000"},
     members({"\"Backg\":100", "\"Flash\":600", "\"Level\":1000"}),
     "Backg=100|Flash=600|Level=1000|OD 680 nm=0.3010*"},
    {"OD 720 without a difference reports under OD",
     [] { return new TODData(33, 100, 100, 1000); },
     "OD 720 nm",
     "OD=nan",
     {"OD 720 nm", "NaN", "Backg", "100", "Flash", "100", "Level", "1000"},
     members({"\"Backg\":100", "\"Flash\":100", "\"Level\":1000"}),
     "Backg=100|Flash=100|Level=1000|OD 720 nm=NaN*"},
    {"OD of another id and a level of 0",
     [] { return new TODData(34, 600, 100, 0); },
     "Error ID",
     "OD=nan",
     {"Error ID", "NaN", "Backg", "100", "Flash", "600", "Level", "0"},
     members({"\"Backg\":100", "\"Flash\":600", "\"Level\":0"}),
     "Backg=100|Flash=600|Level=0|Error ID=NaN*"},
    {"nitrogen",
     [] { return new TNData(5, 0.5f, &nitrogenTable()); },
     "N content",
     "N=30",
     {"Wheat", "Leaf", "30.00 %", "NDGI", "0.5000"},
     members({"\"id\":5", "\"value\":0.5"}),
     "PlantName=Wheat|PlantPart=Leaf|NDGI=0.5000|N content=30.00*"},
    {"nitrogen at a zero reading",
     [] { return new TNData(5 + 256, 0.0f, &nitrogenTable()); },
     "N content",
     "N=50",
     {"Wheat", "Leaf", "50.00 %", "NDGI", "0.0000"},
     members({"\"id\":261", "\"value\":0.0"}),
     "PlantName=Wheat|PlantPart=Leaf|NDGI=0.0000|N content=50.00*"},
    {"nitrogen without a row",
     [] { return new TNData(9, 0.5f, &nitrogenTable()); },
     "N",
     "N=nan",
     {"", "", "NaN %", "", "0.5000"},
     members({"\"id\":9", "\"value\":0.5"}),
     "PlantName=|PlantPart=|NDGI=0.5000|N=NaN*"},
    {"voltage",
     [] { return new TFloatData(49, 3.7f); },
     "Voltage [V]",
     "",
     {"Voltage [V]", "3.70"},
     members({"\"value\":3.70000004768372"}),
     "Voltage [V]=3.70"},
    {"GFP is a measured value",
     [] { return new TFloatData(20, 12.0f); },
     "GFP",
     "",
     {"GFP", "12.00"},
     members({"\"value\":12.0"}),
     "GFP=12.00"},
    {"ALAI measured",
     [] { return new TALAIData(1, 2, 45, 300, 1500.0f); },
     "ALAI",
     "ALAI=0.2",
     {"ALAI", "Value", "300", "ID", "1", "TID", "2", "Angle", "45", "Refer", "1500.0", "0.20"},
     members({"\"Ang\":45", "\"ID\":1", "\"TID\":2", "\"Ref\":1500.0", "\"value\":300"}),
     "Ang=45|ID=1|TID=2|Intensity=300|Ref. Intensity=1500.00*|Transmitance=0.20*"},
    {"ALAI reference",
     [] { return new TALAIData(1, 2, 45, 500); },
     "ALAI - ref",
     "",
     {"ALAI - ref", "Value", "500", "ID", "1", "TID", "2", "Angle", "45"},
     members({"\"Ang\":45", "\"ID\":1", "\"TID\":2", "\"value\":500"}),
     "Ang=45|ID=1|TID=2|Intensity=500"},
    {"ALAI with a zero reference",
     [] { return new TALAIData(1, 2, 45, 300, 0.0f); },
     "ALAI",
     "ALAI=nan",
     {"ALAI", "Value", "300", "ID", "1", "TID", "2", "Angle", "45", "Refer", "0.0", "NaN"},
     members({"\"Ang\":45", "\"ID\":1", "\"TID\":2", "\"Ref\":0.0", "\"value\":300"}),
     "Ang=45|ID=1|TID=2|Intensity=300|Ref. Intensity=0.00*|Transmitance=NaN*"},
    {"PAR plain",
     [] { return new TPARData(0, 0, 812); },
     "PAR",
     "",
     {"PAR", "812"},
     members({"\"value\":812"}),
     "PAR=812.00"},
    {"PAR measured",
     [] { return new TPAR2Data(5, 6, 400, 1600.0f); },
     "PAR",
     "PAR=0.25",
     {"PAR", "Value", "400", "ID", "5", "TID", "6", "Refer", "1600.0", "0.25"},
     members({"\"ID\":5", "\"TID\":6", "\"Ref\":1600.0", "\"value\":400"}),
     "ID=5|TID=6|PAR=400|PAR - ref=1600.00*|Transmitance=0.25*"},
    {"PAR reference",
     [] { return new TPAR2Data(5, 6, 400); },
     "PAR - ref",
     "",
     {"PAR - ref", "Value", "400", "ID", "5", "TID", "6"},
     members({"\"ID\":5", "\"TID\":6", "\"value\":400"}),
     "ID=5|TID=6|PAR - ref=400"},
    {"PAR with a zero reference",
     [] { return new TPAR2Data(5, 6, 400, 0.0f); },
     "PAR",
     "PAR=nan",
     {"PAR", "Value", "400", "ID", "5", "TID", "6", "Refer", "0.0", "NaN"},
     members({"\"ID\":5", "\"TID\":6", "\"Ref\":0.0", "\"value\":400"}),
     "ID=5|TID=6|PAR=400|PAR - ref=0.00*|Transmitance=NaN*"},
    {"BWI",
     [] { return new TBWIData(2, 37, 400, 2000); },
     "BWI",
     "Fv=1600|Qy=0.8",
     {"BWI", "bwi", "37", "Fo", "400", "Fm", "2000", "Fv", "1600", "Qy", "0.80", "HIGH"},
     members({"\"bwi\":37", "\"Fo\":400", "\"Fm\":2000", "\"risk\":\"HIGH\""}),
     "bwi=37|Fo=400|Fm=2000|Qy=0.80*|risk=HIGH"},
    {"BWI with Fm 0 and a negative Fv",
     [] { return new TBWIData(0, 1, 400, 0); },
     "BWI",
     "Fv=-400|Qy=nan",
     {"BWI", "bwi", "1", "Fo", "400", "Fm", "0", "Fv", "-400", "Qy", "NaN", "UNKNOWN"},
     members({"\"bwi\":1", "\"Fo\":400", "\"Fm\":0", "\"risk\":\"UNKNOWN\""}),
     "bwi=1|Fo=400|Fm=0|Qy=NaN*|risk=UNKNOWN"},
    {"GPS",
     [] { return new TGPSdata(coordinate(16, 15, 'W'), coordinate(49, 30, 'N')); },
     "GPS",
     "",
     {"GPS", "49.50000000", "-16.25000000"},
     members({"\"gps\":\"49.50000000 -16.25000000\""}),
     "GPS=49.50000000 -16.25000000"},
    {"light",
     [] { return new TLightData(2, 660, 50, 125.5f); },
     "Light",
     "",
     {"ACTINIC", "[nm]", "660", "[%]", "50", "[uE]", "125.50"},
     members({"\"Type\":\"ACTINIC\"", "\"Wavelength\":660", "\"Percent\":50", "\"Intensity\":125.5"}),
     "ACTINIC-Wavelength [nm]=660.00|ACTINIC-Percent [%]=50.00|ACTINIC-Intensity [uE]=125.50"},
    {"light of a type outside the table",
     [] { return new TLightData(3, 450, 100, 0.25f); },
     "Light",
     "",
     {"UNKNOWN", "[nm]", "450", "[%]", "100", "[uE]", "0.25"},
     members({"\"Type\":\"UNKNOWN\"", "\"Wavelength\":450", "\"Percent\":100", "\"Intensity\":0.25"}),
     "UNKNOWN-Wavelength [nm]=450.00|UNKNOWN-Percent [%]=100.00|UNKNOWN-Intensity [uE]=0.25"},
};

} // namespace

TEST(Items, ComputeDrawWriteAndExport)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The Ref takes over the raw pointer from make and releases the item at the end of each
        // pass.
        ko::Ref<TLuxItem> item(c.make());
        EXPECT_EQ(item->name(), c.name);

        TComputeEvent event;
        dstest::Reports reports;
        reports.attach(event);
        // Must come before paint and fillValues, which show the stored result and don't work it
        // out themselves.
        item->compute(event);
        EXPECT_EQ(reports.text, c.reports);

        ko::test::RecordingCanvas canvas;
        ko::TRect rect{0, 0, 100, 1000};
        item->paint(canvas, rect);
        EXPECT_EQ(dstest::drawnTexts(canvas), c.drawn);

        JSON json;
        EXPECT_EQ(item->jsonMembers(json), c.json);

        TMapValues table;
        // The table is new for each case because columns already present would keep their place
        // and their decimals.
        item->fillValues(table);
        EXPECT_EQ(dstest::columns(table), c.columns);
    }
}

// Qy is (Fm - Fo) / Fm, with 0 when Fm is not positive or Fo reaches Fm. In the far-apart row Fo
// is -(2^32 - 1) and Fm is 2^32 - 1, giving 2; differences wrapped to 32 bits would give 1 and -1,
// and so 0. A zero K2 must yield NaN, although an infinite quotient put through the formula would
// end at K1. INT_MAX / 1e-30 is about 2.1e39, beyond the float range, and so NaN too.
TEST(Items, ComputedValues)
{
    struct Value {
        const char* what;
        std::function<TLuxItem*()> make;
        std::string reports;
    };
    const Value cases[] = {
        {"Qy: Fm of 0", [] { return new TQyData(500, 100, 100, 100); }, "Qy=0"},
        {"Qy: Fm below 0", [] { return new TQyData(500, 100, 100, 200); }, "Qy=0"},
        {"Qy: Fo equal to Fm", [] { return new TQyData(500, 100, 500, 100); }, "Qy=0"},
        {"Qy: Fo above Fm", [] { return new TQyData(900, 100, 500, 100); }, "Qy=0"},
        {"Qy: levels far apart", [] { return new TQyData(INT_MIN, INT_MAX, INT_MAX, INT_MIN); }, "Qy=2"},
        {"PRI negative", [] { return new TPRIData(100, 300); }, "PRI=-0.5"},
        {"OD with flash below background", [] { return new TODData(32, 50, 100, 1000); }, "OD=nan"},
        {"N with a growing reading", [] { return new TNData(5, 1.0f, &nitrogenTable()); }, "N=18"},
        {"N with K2 of 0", [] { return new TNData(6, 0.5f, &nitrogenTable()); }, "N=nan"},
        {"N with a negative quotient and a fractional power", [] { return new TNData(7, 0.5f, &nitrogenTable()); },
         "N=nan"},
        {"N without a table", [] { return new TNData(5, 0.5f, nullptr); }, "N=nan"},
        {"ALAI quotient beyond float", [] { return new TALAIData(0, 0, 0, INT_MAX, 1e-30f); }, "ALAI=nan"},
    };
    for (const Value& c : cases) {
        SCOPED_TRACE(c.what);
        ko::Ref<TLuxItem> item(c.make());
        TComputeEvent event;
        dstest::Reports reports;
        reports.attach(event);
        item->compute(event);
        EXPECT_EQ(reports.text, c.reports);
    }
}

TEST(Items, NamesByCode)
{
    // The literal is split because a hex escape takes in every hex digit that follows, and the C
    // would become part of the degree sign's code.
    EXPECT_EQ(TFloatData(48, 0).name(), "Temperature [\xB0"
                                        "C]");
    EXPECT_EQ(TFloatData(50, 0).name(), "Humidity [%]");
    EXPECT_EQ(TFloatData(51, 0).name(), "Pressure [hPa]");
    EXPECT_EQ(TFloatData(52, 0).name(), "Sample Temperature [\xB0"
                                        "C]");
    // A code without a name of its own gives this text and does not raise.
    EXPECT_EQ(TFloatData(53, 0).name(), "Error ID");
    // Values on both sides of the known risks 1 to 3, and the largest that fits in a byte.
    for (int risk : {0, 4, 255})
        EXPECT_EQ(riskText(TBWIData(risk, 0, 0, 0)), "UNKNOWN");
    EXPECT_EQ(riskText(TBWIData(1, 0, 0, 0)), "LOW");
    EXPECT_EQ(riskText(TBWIData(3, 0, 0, 0)), "FAIL");
    EXPECT_EQ(lightTypeName(TLightData(0, 0, 0, 0)), "FLASH");
    EXPECT_EQ(lightTypeName(TLightData(1, 0, 0, 0)), "SUPER");
    EXPECT_EQ(lightTypeName(TLightData(255, 0, 0, 0)), "UNKNOWN");
}

TEST(Items, ColumnsSetTwiceKeepTheirPlaceAndTakeTheLastValue)
{
    TMapValues table;
    TFoData(1200, 200).fillValues(table);
    TFoData(500, 100).fillValues(table);
    // Fo is 0 and not 400 because compute was never called on either item; fillValues exports the
    // stored result as it is. The columns appear once, in the order of the first call, with the
    // readings of the second.
    EXPECT_EQ(dstest::columns(table), "Backgr=100|Flash=500|Fo=0");

    // an integer reading keeps the decimals a column already has
    TMapValues par;
    // The plain PAR item sets up the column with two decimals. The second item writes an integer
    // to the same column, which on its own would show as 812.
    TPARData(0, 0, 812).fillValues(par);
    TPAR2Data(0, 0, 812, 1.0f).fillValues(par);
    EXPECT_EQ(par.values.at("PAR").toString(), "812.00");
    EXPECT_FALSE(par.values.at("PAR").computed);
}

TEST(Items, NitrogenWithoutARowLogsOnceAndNeverRaises)
{
    // Capturing starts before the item exists, so the message is caught whichever call looks up
    // the row.
    LogCapture log;
    TNData item(9, 0.5f, &nitrogenTable());
    TComputeEvent event;
    item.compute(event);
    ko::test::RecordingCanvas canvas;
    ko::TRect rect{0, 0, 100, 500};
    item.paint(canvas, rect);
    TMapValues table;
    item.fillValues(table);
    EXPECT_EQ(item.name(), "N");
    // Computing, drawing, exporting and naming all need the missing row, yet only one line is
    // logged. take is called last so that it covers all of them.
    EXPECT_EQ(log.take(), "Unknown id for N-Table\n");
}
