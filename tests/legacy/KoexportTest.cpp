/*
 * Pins, byte for byte, the text that the export10 functions produce: the banner, the column
 * headers for a kind code and option mask, the lines of the matching values and the joint curve
 * tables of protocol runs. The tests fill a Document, which numbers and owns the values, and
 * compare its output with strings put together from kHead. Values are built at the shared kTime,
 * so T stands for the time cell in the expected lines.
 */
#include "legacy/Koexport10.h"

#include "tools/devsim/ImageBuilder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace verdolux;
using vltest::packTime;

namespace {

const TVerdoTime kTime = packTime(2020, 11, 3, 9, 5, 7);
// Hour and day carry no leading zero, minutes and seconds do, and two blanks part the time from
// the date.
const std::string T = "9:05:07  3.11.2020";
const std::string kDashes = "-----------------------------------\n";
const std::string kHead = "Verdolux ASCII Export File\n" + kDashes + "File Name: doc\n" + kDashes;

// Owns its values: add takes over a freshly allocated pointer and the destructor deletes it, so a
// test must neither add a value twice nor delete it.
class Document {
public:
    ~Document()
    {
        for (TAnyValue* v : values)
            delete v;
    }
    Document& add(TAnyValue* v)
    {
        values.push_back(v);
        // Read after the push, so numbering starts at 1: the fourth and fifth values get the 4 and
        // 5 that open the PAR lines below.
        v->index = static_cast<int>(values.size());
        return *this;
    }
    // selected counts from 0, unlike index. The default -1 goes with masks that leave bit 0x01,
    // the selected-only option, clear.
    std::string exported(int what, int options, int selected = -1) const
    {
        ko::TMStream stream;
        export10::writeExport(stream, what, options, values, selected, "doc");
        return std::string(stream.data, static_cast<size_t>(stream.size()));
    }

    std::vector<TAnyValue*> values;
};

// Gives a run whose curve has the given sample at time 1. addData must come before parseData,
// which turns the block into the times and values that the tables print. The caller owns the
// result.
TMeasureValue* run(const char* name, int sample)
{
    const unsigned char program[] = {9, 0, 0};
    TProtocol protocol(name, program, 3);
    auto* v = new TMeasureValue(&kTime, protocol);
    const unsigned char block[] = {0, static_cast<unsigned char>(sample), 0, 0};
    v->addData(8, block, 4);
    v->parseData();
    return v;
}

} // namespace

TEST(OlderExport, HeadersPerKindAndFlags)
{
    // Bit 0x02 adds the source columns, 0x04 the computed ones and 0x08 the GPS column. For codes
    // 0, 1 and 7 the last computed title and "Description" share one cell, and the expected bytes
    // hold to that.
    struct {
        int code, options;
        std::string header;
    } cases[] = {
        {0, 0x06, "Time\tBackgr\tFlash\tFtDescription\n"},
        {0, 0x00, "Time\tDescription\n"},
        {1, 0x0E, "Time\tGPS\tFo Backgr\t Fo Flash\tFm Backgr\t Fm Flash\tQYDescription\n"},
        {2, 0x04, "Time\tDescription\n"},
        {7, 0x08, "Index\tTime\tGPS\tPlant Name\tPlant Part\tDescription\n"},
        {7, 0x06, "Index\tTime\tPlant Name\tPlant Part\tSource [NDGI]\tComputed [N%]Description\n"},
        {9, 0x06, "Time\tValue\tAng\tID\tTID\tRef.\tALAI\tDescription\n"},
        {10, 0x04, "Time\tFv\tQy\tDescription\n"},
        {10, 0x06, "Time\tBWI\tFo\tFm\tFv\tQy\tRisk\tDescription\n"},
        {11, 0x06, "Index\tTime\tPAR [uE]\tID\tTID\tRef.\tComputed\tDescription\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ko::TMStream stream;
        export10::writeHeader(stream, c.code, c.options, "doc");
        EXPECT_EQ(std::string(stream.data, static_cast<size_t>(stream.size())), kHead + c.header + kDashes);
    }
    // Called directly with these codes, writeHeader stops after the banner: no column row and no
    // closing dashes.
    for (int code : {5, 12, -1}) {
        ko::TMStream stream;
        export10::writeHeader(stream, code, 0x06, "doc");
        EXPECT_EQ(std::string(stream.data, static_cast<size_t>(stream.size())), kHead);
    }
}

TEST(OlderExport, LinesOfTheChosenKind)
{
    Document doc;
    doc.add(new TFtValue(&kTime, 95, 100))
        .add(new TFoValue(&kTime, 1, 0))
        .add(new T4LEDValue(&kTime, 1, 2, 3, 4))
        .add(new TPARValue(&kTime, 812))
        .add(new TPARValue2(&kTime, 1, 2, 400));
    EXPECT_EQ(doc.exported(0, 0x06),
              kHead + "Time\tBackgr\tFlash\tFtDescription\n" + kDashes + T + "\t100\t95\t-5\t\n");
    EXPECT_EQ(doc.exported(5, 0x02),
              kHead + "Time\t565[nm]\t660[nm]\t635[nm]\t760[nm]\tDescription\n" + kDashes + T + "\t1\t2\t3\t4\t\n");
    // Both PAR classes are written under codes 8 and 11 with the same lines; only the column row
    // differs.
    const std::string parLines = "4\t" + T + "\t812\t\n5\t" + T + "\t\t1\t2\t400\t\n";
    EXPECT_EQ(doc.exported(8, 0x02), kHead + "Index\tTime\tPAR [uE]\tDescription\n" + kDashes + parLines);
    EXPECT_EQ(doc.exported(11, 0x02),
              kHead + "Index\tTime\tPAR [uE]\tID\tTID\tRef.\tDescription\n" + kDashes + parLines);
    // Here the stream stays empty, without even the banner that writeHeader gives for the same
    // codes.
    EXPECT_EQ(doc.exported(12, 0x02), "");
    EXPECT_EQ(doc.exported(-1, 0x02), "");
}

TEST(OlderExport, SelectedOnly)
{
    TNTable table;
    TNTable::DATA row;
    row.id = 5;
    row.PlantName = "Wheat";
    row.PartName = "Leaf";
    row.Koef[2] = 1;
    table.insert(row);
    Document doc;
    doc.add(new TFoValue(&kTime, 1, 0)).add(new TFoValue(&kTime, 1, 0)).add(new TNValue(&kTime, 5, 0.5f, &table));
    const std::string header = kHead + "Index\tTime\tPlant Name\tPlant Part\tDescription\n" + kDashes;
    // Position 2 is the third value, and the line shows that position, not the value's index 3.
    // Positions 1 (another kind) and 7 (past the end) leave just the header.
    EXPECT_EQ(doc.exported(7, 0x01, 2), header + "2\t" + T + "\tWheat\tLeaf\t\n");
    EXPECT_EQ(doc.exported(7, 0x01, 1), header);
    EXPECT_EQ(doc.exported(7, 0x01, 7), header);
}

TEST(OlderExport, ProtocolTablesByName)
{
    Document doc;
    // Runs are grouped by protocol name, but columns are numbered across all runs: the second OJIP
    // run joins the first table although another value lies between them, and NPQ keeps two blank
    // cells before its 7.
    doc.add(run("OJIP", 5)).add(new TFoValue(&kTime, 1, 0)).add(run("OJIP", 6)).add(run("NPQ", 7));
    const std::string text = doc.exported(2, 0x02);
    const std::string head = kHead + "Time\tType\tFlash\tBackgr\tLevel\tDescription\n" + kDashes;
    ASSERT_EQ(text.substr(0, head.size()), head);
    const std::string tables = text.substr(head.size());
    const size_t npq = tables.find("Measuring - NPQ");
    ASSERT_NE(npq, std::string::npos);
    EXPECT_EQ(tables.find("Measuring - OJIP"), 0u);
    EXPECT_NE(tables.find("1\t5\t6\t\n"), std::string::npos);       // the OJIP curves in columns 1 and 2
    EXPECT_NE(tables.find("1\t\t\t7\t\n", npq), std::string::npos); // NPQ in column 3
    EXPECT_EQ(doc.exported(2, 0x03, 3).substr(head.size()).substr(0, 4), "NPQ\n");
    EXPECT_EQ(doc.exported(2, 0x03, 1), head);
}

TEST(OlderExport, TheFirstColumnHoldsTheLastRunsTextOfEachRow)
{
    // Sets times and values directly, without addData and parseData, so that the two runs can
    // differ in length and in times.
    auto curve = [](std::vector<int> times, std::vector<int> values) {
        const unsigned char program[] = {9, 0, 0};
        TProtocol protocol("OJIP", program, 3);
        auto* v = new TMeasureValue(&kTime, protocol);
        v->times = std::move(times);
        v->values = std::move(values);
        return v;
    };
    Document doc;
    doc.add(curve({10, 20, 30}, {1, 2, 3})).add(curve({15}, {9}));
    const std::string head = kHead + "Time\tType\tFlash\tBackgr\tLevel\tDescription\n" + kDashes;
    const std::string d = "-------";
    // Each curve ends with a row of dashes. In the second row the short run's dashes replace the
    // time 20 while the long run's sample 2 stays; from the third row on only the long run writes,
    // so 30 appears.
    EXPECT_EQ(doc.exported(2, 0x02), head +
                                         "Measuring - OJIP\t\t\t\n"
                                         "SOURCE DATA\t\t\t\n"
                                         " DESCR \t\t\t\n"
                                         "[us]\t1\t2\t\n"
                                         "\t" +
                                         T + "\t" + T + "\t\n" + d + "\t" + d + "\t" + d +
                                         "\t\n"
                                         "15\t1\t9\t\n" + // the short run's time, the long run's sample
                                         d +
                                         "\t2\t" + d + "\t\n" +
                                         "30\t3\t\t\n" + // past the short run: the long run's texts
                                         d + "\t" + d + "\t\t\n");
}
