/*
 * Checks the text export down to its bytes: the text of single values, the order of the column
 * table, and the layout exportCsv gives to whole documents, in rows or, for curves, transposed.
 * Document builds a record, hangs datasets on its descriptions, computes each one as it is added
 * and exports the list with the choices made by options(). Small documents are compared with
 * literal text, the large one with text put together from the datasets' own tables, and the varied
 * one with stored sizes and fingerprints.
 */
#include "dataset/ItemSupport.h"

#include "document/Kovlrecord.h"
#include "library/Koxml.h"
#include "support/Files.h"
#include "support/Locale.h"
#include "support/TempFolder.h"
#include "tools/devsim/ImageBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

using namespace verdolux;
using vltest::packTime;

// The number constructor takes the value, its decimals, whether it is computed, and the spare
// number, as the checks on reading at the end show.
TEST(ExportValue, TextForms)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        TValue value;
        std::string text;
    };
    // With 0 decimals the fraction is dropped, not rounded: 2.7 gives 2, -2.7 gives -2, and -0.5
    // gives 0 without a minus sign. Decimals are held between 0 and 20, so 25 prints 20 places and
    // -1 prints none. 3e9 lies beyond a signed 32-bit integer and must still come out whole.
    const Case cases[] = {
        {TValue(), ""},
        {TValue(2.7, 0, false, 0), "2"},
        {TValue(-2.7, 0, false, 0), "-2"},
        {TValue(-0.5, 0, false, 0), "0"},
        {TValue(812.0, 2, false, 0), "812.00"},
        {TValue(0.8f, 2, true, 0), "0.80"},
        {TValue(1.0, 25, true, 0), "1.00000000000000000000"},
        {TValue(1.5, -1, true, 0), "1"},
        {TValue(nan, 2, true, 0), "NaN"},
        {TValue(nan, 0, true, 0), "NaN"},
        {TValue(inf, 2, true, 0), "Inf"},
        {TValue(-inf, 0, true, 0), "-Inf"},
        {TValue(3e9, 0, true, 0), "3000000000"},
        {TValue("leaf\t1", 0), "leaf\t1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.toString(), c.text);

    // 16777217 is 2^24 + 1, the first whole number a float cannot hold, so a reading stored as
    // float would print 16777216.00. setReading() clears the computed mark but keeps the decimals
    // and the spare number; setText() changes the kind and leaves the decimals alone.
    TValue reading(0.0, 2, true, 7);
    reading.setReading(16777217);
    EXPECT_EQ(reading.toString(), "16777217.00");
    EXPECT_FALSE(reading.computed);
    EXPECT_EQ(reading.spare, 7);
    reading.setText("t");
    EXPECT_EQ(reading.kind, 2);
    EXPECT_EQ(reading.decimals, 2);
    EXPECT_EQ(TValue().spare, 1);
}

TEST(ExportValue, TableKeepsTheOrderOfFirstInsertion)
{
    // get() creates a missing entry and returns an existing one in place, so the second "PAR"
    // replaces the value without moving the column.
    TMapValues table;
    table.get("PAR") = TValue(1.0, 0, false, 0);
    table.get("time").setText("t");
    table.get("PAR") = TValue(2.0, 0, false, 0);
    EXPECT_EQ(table.names, (std::vector<std::string>{"PAR", "time"}));
    EXPECT_EQ(table.values.at("PAR").toString(), "2");
    // Names are case-sensitive, and find() returns null without adding the name, which the size
    // check after it confirms.
    EXPECT_EQ(table.find("Par"), nullptr);
    EXPECT_EQ(table.names.size(), 2u);
}

// Fills after a rewind that ask in another order, or for fewer or new names, and a copy filled again:
// each value goes under its own name, and the table copied keeps its own.
TEST(ExportValue, FillsAfterARewindMayAskInAnyOrder)
{
    TMapValues table;
    table.get("a").setReading(1);
    table.get("b").setReading(2);
    // rewind() starts a new fill but clears nothing: the last fill does not ask for "c", which
    // keeps the 4 from the fill before. The column order stays a, b, c whatever order the names
    // are asked in.
    table.rewind();
    table.get("b").setReading(3);
    table.get("c").setReading(4);
    table.get("a").setReading(5);
    table.rewind();
    table.get("b").setReading(6);
    table.get("a").setReading(7);
    EXPECT_EQ(dstest::columns(table), "a=7|b=6|c=4");

    // The copy must stand on its own. If filling it still reached into the original, table would
    // show b=8 instead of b=6.
    TMapValues copy = table;
    copy.rewind();
    copy.get("b").setReading(8);
    copy.get("a").setReading(9);
    EXPECT_EQ(dstest::columns(copy), "a=9|b=8|c=4");
    EXPECT_EQ(dstest::columns(table), "a=7|b=6|c=4");
    // Assigned over a table already in use and then filled without a rewind, the copy must again
    // change its own "c" and not the original's.
    copy = table;
    copy.get("c").setReading(10);
    EXPECT_EQ(dstest::columns(copy), "a=7|b=6|c=10");
    EXPECT_EQ(dstest::columns(table), "a=7|b=6|c=4");
}

namespace {

// A document record with descriptions for n measurements, and datasets that point into it.
class Document {
public:
    // The image gets one time entry per measurement, so measurements should be at least the number
    // of add() calls: each dataset takes the next description of the record.
    explicit Document(int measurements)
    {
        vltest::ImageBuilder b;
        for (int i = 0; i < measurements; ++i)
            b.time(1);
        record.reset(new TVerdoluxRecord16(b.bytes, nullptr));
    }
    // Builds the next dataset and returns a pointer that stays valid as long as the Document. The
    // description index is the number of datasets so far, read before this one is stored, so the
    // first gets 0.
    TLuxDataset* add(TVerdoTime t, std::initializer_list<TLuxItem*> items, const std::string& description = {})
    {
        auto* d = new TLuxDataset(&t, std::make_unique<TDescription>(record.get(), static_cast<int>(owned.size())));
        for (TLuxItem* item : items)
            d->add(ko::Ref<TLuxItem>(item));
        d->setDescription(description);
        TComputeEvent event;
        event.dataset = d;
        // Runs after the items and the description are in place. The curve of a curveRun() item
        // exists from here on, which is why addResult() is applied to what add() returns.
        d->compute(event);
        owned.emplace_back(d);
        list.push_back(d);
        return d;
    }
    // Exports into memory and returns the bytes with their exact length, so the comparison does
    // not depend on a closing zero byte.
    std::string exported(const TParameters& p, const std::string& title = "Untitled - 1") const
    {
        ko::TMStream stream;
        exportCsv(stream, list, title, p);
        return std::string(stream.data, static_cast<size_t>(stream.size()));
    }

    // Declared before owned on purpose: members are destroyed in reverse order, so the datasets go
    // before the record their descriptions point into.
    ko::Ref<TVerdoluxRecord16> record;
    std::vector<std::unique_ptr<TLuxDataset>> owned;
    std::vector<TLuxDataset*> list;
};

// An empty set of types chooses none. The description flag shows its effect in computed-only
// exports; with source data the column appears even when the flag is false. Tests that export a
// selection set selectOnly and selectedIndex themselves.
TParameters options(std::set<std::string> types, bool source, bool computed, bool description = false)
{
    TParameters p;
    p.typeNames = std::move(types);
    p.sourceData = source;
    p.computedValues = computed;
    p.description = description;
    return p;
}

// The file name in here has to match the default title of Document::exported().
const std::string kHeading = "Verdolux ASCII Export File\n"
                             "-----------------------------------\n"
                             "File Name: Untitled - 1\n"
                             "-----------------------------------\n";

// a protocol run whose compute builds the curve (1, first), (7601, 7)
TPData* curveRun(int first)
{
    const std::vector<unsigned char> program = {9, 0, 0, 9, 0, 0};
    auto* p = new TPData(TProtocol("OJIP", program.data(), static_cast<int>(program.size())));
    const std::vector<unsigned char> samples = {0, static_cast<unsigned char>(first), 0, 0, 0, 8, 0, 1};
    p->addData(132, samples.data(), static_cast<int>(samples.size()));
    return p;
}

// the computed result Fo = the first curve value
void addResult(TPData* p)
{
    const std::string xml = "<NUMERIX><G type='none'><FORMULA var='Fo' term='F{1}' accuracy='1'/></G></NUMERIX>";
    ko::TMStream stream;
    stream.write(xml.data(), static_cast<int>(xml.size()));
    // Writing leaves the stream at its end, so it goes back to the start for the parser to find
    // the text.
    stream.seek(0, 0);
    ko::TXmlTree tree;
    tree.parse(stream);
    TComputeEvent event;
    p->calculate(event, &tree);
}

} // namespace

TEST(TextExport, TheParAndBwiExample)
{
    Document doc(2);
    doc.add(packTime(2020, 11, 3, 9, 5, 7), {new TPARData(0, 0, 812)}, "leaf 1");
    doc.add(packTime(2020, 11, 3, 9, 10, 0), {new TBWIData(2, 37, 400, 2000)});
    // The columns of the first dataset, description included, come first, and those the second one
    // adds follow. Each cell ends with a tab, even the last or an empty one, so both rows are as
    // wide as the header.
    const std::string expected = kHeading + "index\ttime\tid\tPAR\tdescription\tbwi\tFo\tFm\trisk\t\n"
                                            "1\t9:05:07  3.11.2020\tPAR\t812.00\tleaf 1\t\t\t\t\t\n"
                                            "2\t9:10:00  3.11.2020\tBWI\t\t\t37\t400\t2000\tHIGH\t\n";
    EXPECT_EQ(doc.exported(options({"PAR", "BWI"}, true, false)), expected);

    // the same bytes under a comma-decimal locale
    std::string underComma, computed, members;
    {
        vltest::CommaLocale comma;
        // If the locale could not be set, the comparisons below would pass without proving
        // anything, so the test stops here.
        ASSERT_TRUE(comma.active());
        underComma = doc.exported(options({"PAR", "BWI"}, true, false));
        computed = doc.exported(options({"BWI"}, false, true));
        JSON json;
        members = doc.list[0]->toJson(json);
    }
    EXPECT_EQ(underComma, expected);
    // Qy is (2000 - 400) / 2000 = 0.80, with a point even under the comma locale. The row keeps
    // index 2 although the PAR dataset before it is not exported.
    EXPECT_EQ(computed, kHeading + "index\ttime\tQy\t\n2\t9:10:00  3.11.2020\t0.80\t\n");
    EXPECT_NE(members.find("\"value\":812"), std::string::npos);
}

TEST(TextExport, ColumnsGroupsAndSelection)
{
    // The second dataset has no items and takes no index, so the Qy dataset is number 2 and the
    // last one number 3. The tab and the line end in the description become spaces, as they would
    // otherwise split a cell or a row.
    Document doc(4);
    doc.add(packTime(2021, 5, 1, 8, 0, 0), {new TFoData(1200, 200)});
    doc.add(packTime(2021, 5, 1, 8, 1, 0), {});
    doc.add(packTime(2021, 5, 1, 8, 2, 0), {new TQyData(500, 100, 2100, 100)}, "b\tc\nd");
    doc.add(packTime(2021, 5, 1, 8, 3, 0), {new TFoData(300, 100)});
    struct Case {
        const char* what;
        TParameters p;
        std::string text;
    };
    TParameters selected = options({"Qy", "Fo"}, true, true);
    selected.selectOnly = true;
    // Counts from 0 through the whole list, the empty dataset included, so 3 means the last one.
    // In the export that dataset is numbered 1.
    selected.selectedIndex = 3;
    TParameters noSelection = selected;
    // -1 stands for no selection, and then not even the heading is written.
    noSelection.selectedIndex = -1;
    const Case cases[] = {
        {"two types: the later one's columns after description, every row as wide as the header",
         options({"Fo", "Qy"}, true, true),
         kHeading + "index\ttime\tid\tBackgr\tFlash\tFo\tdescription\tFo Backgr\tFo Flash\tFm Backgr\tFm Flash\tQy\t\n"
                    "1\t8:00:00  1.5.2021\tFo\t200\t1200\t1000\t\t\t\t\t\t\t\n"
                    "2\t8:02:00  1.5.2021\tQy\t\t\t\tb c d\t100\t500\t100\t2100\t0.80\t\n"
                    "3\t8:03:00  1.5.2021\tFo\t100\t300\t200\t\t\t\t\t\t\t\n"},
        {"computed only: no id, no description", options({"Fo", "Qy"}, false, true),
         kHeading + "index\ttime\tQy\t\n"
                    "1\t8:00:00  1.5.2021\t\t\n"
                    "2\t8:02:00  1.5.2021\t0.80\t\n"
                    "3\t8:03:00  1.5.2021\t\t\n"},
        {"computed with the description", options({"Qy"}, false, true, true),
         kHeading + "index\ttime\tQy\tdescription\t\n2\t8:02:00  1.5.2021\t0.80\tb c d\t\n"},
        {"a type not chosen still counts for the index", options({"Fo"}, true, false),
         kHeading + "index\ttime\tid\tBackgr\tFlash\tFo\tdescription\t\n"
                    "1\t8:00:00  1.5.2021\tFo\t200\t1200\t1000\t\t\n"
                    "3\t8:03:00  1.5.2021\tFo\t100\t300\t200\t\t\n"},
        {"selected only: index 1", selected,
         kHeading + "index\ttime\tid\tBackgr\tFlash\tFo\tdescription\t\n1\t8:03:00  1.5.2021\tFo\t100\t300\t200\t\t\n"},
        {"no type chosen: heading and a bare header line", options({}, true, true), kHeading + "\n"},
        {"no dataset selected: nothing", noSelection, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(doc.exported(c.p), c.text);
    }
}

// A column counts as source data or as computed for the whole export, decided by the last dataset
// that set it. "PAR - ref" is a reading of 400 in one dataset and a computed 600.00 in the other.
// With the computed one last, a source-only export drops the column and loses the 400; with the
// reading last, it keeps the column and shows the 600.00 too.
TEST(TextExport, AColumnTakesTheGroupOfTheLastDatasetThatSetIt)
{
    const TVerdoTime t = packTime(2021, 5, 1, 8, 0, 0);
    Document refFirst(2);
    refFirst.add(t, {new TPAR2Data(1, 2, 400)});
    refFirst.add(t, {new TPAR2Data(1, 2, 300, 600.0f)});
    EXPECT_EQ(refFirst.exported(options({"PAR", "PAR - ref"}, true, false)),
              kHeading + "index\ttime\tid\tID\tTID\tdescription\tPAR\t\n"
                         "1\t8:00:00  1.5.2021\tPAR - ref\t1\t2\t\t\t\n"
                         "2\t8:00:00  1.5.2021\tPAR\t1\t2\t\t300\t\n");
    Document refLast(2);
    refLast.add(t, {new TPAR2Data(1, 2, 300, 600.0f)});
    refLast.add(t, {new TPAR2Data(1, 2, 400)});
    EXPECT_EQ(refLast.exported(options({"PAR", "PAR - ref"}, true, false)),
              kHeading + "index\ttime\tid\tID\tTID\tPAR\tPAR - ref\tdescription\t\n"
                         "1\t8:00:00  1.5.2021\tPAR\t1\t2\t300\t600.00\t\t\n"
                         "2\t8:00:00  1.5.2021\tPAR - ref\t1\t2\t\t400\t\t\n");
}

TEST(TextExport, CurveDatasetsAreWrittenTransposed)
{
    Document doc(3);
    addResult(doc.add(packTime(2021, 5, 1, 8, 0, 0), {curveRun(8)}, "a")->findItem<TPData>());
    doc.add(packTime(2021, 5, 1, 8, 1, 0), {new TFoData(1200, 200)});
    doc.add(packTime(2021, 5, 1, 8, 2, 0), {curveRun(5)});

    // Datasets in rows come first, then the curves with one column each and one line per name.
    // Numbering runs through both parts: the Fo dataset is 2 and the curves are 1 and 3. The third
    // dataset has no computed result, so its Fo cell stays empty.
    EXPECT_EQ(doc.exported(options({"OJIP", "Fo"}, true, true)),
              kHeading + "index\ttime\tid\tBackgr\tFlash\tFo\tdescription\t\n"
                         "2\t8:01:00  1.5.2021\tFo\t200\t1200\t1000\t\t\n"
                         "index\t1\t3\t\n"
                         "time\t8:00:00  1.5.2021\t8:02:00  1.5.2021\t\n"
                         "id\tOJIP\tOJIP\t\n"
                         "1\t8\t5\t\n"
                         "7601\t7\t7\t\n"
                         "Fo\t8.0\t\t\n"
                         "description\ta\t\t\n");
    // without the source data there is no index line
    EXPECT_EQ(doc.exported(options({"OJIP"}, false, true)), kHeading + "\n"
                                                                       "time\t8:00:00  1.5.2021\t8:02:00  1.5.2021\t\n"
                                                                       "Fo\t8.0\t\t\n");
}

// More cells than the export holds at a time (long descriptions make them): the datasets' pieces of each
// line go to the line's place, in a memory stream and in a file alike, and every line comes out whole.
TEST(TextExport, ALargeTransposedPartComesOutAsIfWrittenWhole)
{
    // 150 descriptions of 9000 characters make a single line of about 1.35 million bytes, above
    // the 1048576 the ASSERT below asks for. The number also stays below 256, so that curveRun(i)
    // fits its byte.
    constexpr int kDatasets = 150;
    Document doc(kDatasets);
    for (int i = 0; i < kDatasets; ++i)
        doc.add(packTime(2021, 5, 1, 8, i / 60, i % 60), {curveRun(i)}, std::string(9000, char('a' + i % 26)));
    // Each dataset fills a table of its own, and the expected text is put together from these,
    // independent of how the export splits its work.
    std::vector<TMapValues> tables(kDatasets);
    for (int i = 0; i < kDatasets; ++i)
        doc.list[size_t(i)]->fillValues(tables[size_t(i)]);
    std::string expected = kHeading + "\nindex\t";
    for (int i = 1; i <= kDatasets; ++i)
        expected += std::to_string(i) + "\t";
    expected += "\n";
    // The names of the first table serve for all, because these datasets are built alike and so
    // have the same columns.
    for (const std::string& name : tables[0].names) {
        expected += name + "\t";
        for (const TMapValues& own : tables)
            expected += (own.find(name) ? own.find(name)->toString() : "") + "\t";
        expected += "\n";
    }
    ASSERT_GT(expected.size(), 1u << 20) << "more than one piece a line";
    const TParameters p = options({"OJIP"}, true, true);
    EXPECT_EQ(doc.exported(p), expected);

    ko::test::TempFolder folder;
    const std::string path = folder / "export.txt";
    ko::TAtomicFStream file(path);
    exportCsv(file, doc.list, "Untitled - 1", p);
    // The file is read back after a successful commit; until then its content need not be at path.
    ASSERT_TRUE(file.commit()) << file.error();
    // Compared as a plain condition, so a mismatch does not print more than a million bytes twice.
    EXPECT_TRUE(vltest::readFile(path) == expected);
}

namespace {

TCoordinate coordinate(int degrees, double minutes, char hemisphere) { return {degrees, minutes, hemisphere}; }

} // namespace

// Every kind of item in rows and curves, texts with tabs, line ends and bytes beyond ASCII, values that
// are not finite, the same name given as a reading after a dataset gave it decimals: the bytes of each
// option set as the export has always written them.
TEST(TextExport, AVariedDocumentKeepsItsBytes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The values include negative ones, some beyond 16 bits such as 70000, a NaN and 1e30, so that
    // a change in how odd numbers are written alters the stored results below.
    Document doc(16);
    doc.add(packTime(2020, 1, 2, 3, 4, 5), {new TFoData(1200, 200), new TFloatData(48, 21.5f)},
            "K\xFC"
            "hl\tund\r\nfeucht");
    doc.add(packTime(2020, 1, 2, 3, 5, 0),
            {new TQyData(500, 100, 2100, 100), new TGPSdata(coordinate(16, 15, 'W'), coordinate(49, 30, 'N'))});
    doc.add(packTime(2020, 1, 2, 3, 6, 0), {});
    doc.add(packTime(2020, 1, 2, 3, 7, 0), {new TPRIData(300, 100), new TNDVIData(-5, 70000)}, "\x80 5");
    doc.add(packTime(2020, 1, 2, 3, 8, 0), {new T4LedData(1, 2, 3, 4), new TODData(1, 900, 100, 400)});
    doc.add(packTime(2020, 1, 2, 3, 9, 0), {new TNData(3, 0.123f, nullptr), new TFloatData(49, nan)});
    doc.add(packTime(2020, 1, 2, 3, 10, 0), {new TALAIData(1, 2, 45, 300, 1500.0f), new TPARData(0, 0, -812)});
    doc.add(packTime(2021, 12, 31, 23, 59, 59), {new TPAR2Data(1, 2, 300, 600.0f), new TLightData(2, 660, 50, 125.5f)});
    doc.add(packTime(2021, 12, 31, 23, 59, 58), {new TBWIData(2, 37, 400, 2000), new TFtData(7, 9)}, "Fo as a reading");
    doc.add(packTime(2022, 6, 1, 0, 0, 0), {new TFloatData(20, 1e30f), new TLightData(0, 450, 100, 0.5f)});
    addResult(doc.add(packTime(2022, 6, 1, 0, 0, 1), {curveRun(8)}, "curve\ta")->findItem<TPData>());
    doc.add(packTime(2022, 6, 1, 0, 0, 2), {curveRun(200)}, "\xE9t\xE9");
    doc.add(packTime(2022, 6, 1, 0, 0, 3), {curveRun(0), new TFoData(5, 9)});
    doc.add(packTime(2022, 6, 1, 0, 0, 4), {new TALAIData(3, 4, 10, 20), new TPAR2Data(1, 2, 400)});
    doc.add(packTime(2022, 6, 1, 0, 0, 5), {new TFoData(-3, 70000)});

    std::set<std::string> all;
    for (const TLuxDataset* d : doc.list)
        all.insert(d->typeName());
    TParameters selected = options(all, true, true);
    selected.selectOnly = true;
    // Counted from 0, entry 11 is the curveRun(200) dataset, whose description holds bytes beyond
    // ASCII.
    selected.selectedIndex = 11;
    struct Case {
        const char* what;
        TParameters p;
        size_t size;
        std::uint64_t fingerprint;
    };
    // Sizes and fingerprints belong to the exact bytes of the document above. A deliberate change
    // of the format or of any dataset needs new numbers in each row it touches.
    const Case cases[] = {
        {"everything", options(all, true, true), 1831, 0x7dfa861cd33e7b00ull},
        {"source data", options(all, true, false), 1659, 0x94a4d4f8f6682ed2ull},
        {"computed values and descriptions", options(all, false, true, true), 689, 0x587e01f86bde36c6ull},
        {"rows only", options({"Fo", "Qy", "BWI", "PAR", "GFP"}, true, true), 929, 0xb11202eebbfa688ull},
        {"one curve", selected, 198, 0x194b0db9230a8845ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = doc.exported(c.p);
        // The fingerprint tells just that something differs; the size adds whether bytes were
        // gained or lost, and the trace names the option set.
        EXPECT_EQ(text.size(), c.size);
        EXPECT_EQ(vltest::fingerprint(text), c.fingerprint);
    }
}
