/*
 * Pins the JSON text writer byte for byte, first its single pieces and then whole documents built
 * from datasets. The writer is stateful: an opening call widens the indent that later lines use
 * and a closing call narrows it, so one JSON object has to pass through beginArray, the toJson of
 * the datasets and endArray in that order. The commas between datasets are left to the caller.
 * Times come from packed words, and descriptions are tied by index to a record built from an
 * in-memory image.
 */
#include "dataset/ItemSupport.h"

#include "document/Kovlrecord.h"
#include "support/Files.h"
#include "tools/devsim/ImageBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace verdolux;

TEST(JSONWriter, Pieces)
{
    // The width moves in steps of 4 spaces: 4 after beginArray, 8 after beginObject, then back to
    // 4 and 0. Each expected text depends on the calls above it, so these lines can't be
    // reordered.
    JSON json;
    EXPECT_EQ(json.beginArray(), "[\r\n");
    EXPECT_EQ(json.beginObject(), "    {\r\n");
    EXPECT_EQ(json.width, 8);
    EXPECT_EQ(json.intPair("value", -5), "        \"value\":-5");
    EXPECT_EQ(json.endObject(), "\r\n    }");
    EXPECT_EQ(json.endArray(), "\r\n]");
    EXPECT_EQ(json.width, 0);
    EXPECT_EQ(json.indent, "");
    // a closing call at 0 stays at 0
    EXPECT_EQ(json.endObject(), "\r\n}");
    EXPECT_EQ(json.width, 0);

    // With nothing written in between, the line breaks of the opening and the closing call both
    // remain.
    JSON empty;
    EXPECT_EQ(empty.beginArray() + empty.endArray(), "[\r\n\r\n]");
}

TEST(JSONWriter, KeysValuesAndNumbers)
{
    JSON json;
    struct Case {
        std::string got;
        std::string expected;
    };
    // This writer opens no array or object, so its pairs have no leading spaces. Keys lose their
    // spaces but keep tabs; values keep their spaces. Floats are widened to double and cut to 15
    // significant digits, hence 9.99999997475243E-7 for 1e-6f. The two finite fixedText rows are
    // ties that go to the even digit: 0.125 gives 0.12 and -1.5 gives -2. JSON has no NaN or
    // infinity, so null is written.
    const Case cases[] = {
        {JSON::normalizeKey(" a b "), "ab"},
        {JSON::normalizeKey("ab"), "ab"},
        {JSON::normalizeKey(""), ""},
        {JSON::normalizeKey("a\tb"), "a\tb"},
        {json.stringPair("Fo Backgr", "a b"), "\"FoBackgr\":\"a b\""},
        {json.stringPair("k\"", "q\" b\\ lf\n \x01 \xE9"), "\"k\\\"\":\"q\\\" b\\\\ lf\\u000A \\u0001 \\u00E9\""},
        {json.ansiStringPair("d", ""), "\"d\":\"\""},
        // CP-1252 beyond ASCII: its Unicode characters, U+FFFD for the undefined bytes; keys alike
        {json.stringPair("Temp \xB0"
                         "C",
                         "\x7F\x80\x81\x8D\x8F\x90\x9D\x9F\xA0\xDC\xFF"),
         "\"Temp\\u00B0C\":\"\x7F\\u20AC\\uFFFD\\uFFFD\\uFFFD\\uFFFD\\uFFFD\\u0178\\u00A0\\u00DC\\u00FF\""},
        {json.intPair("n", 0), "\"n\":0"},
        {json.intPair("n", INT32_MIN), "\"n\":-2147483648"},
        {json.numberPair("x", "1.25"), "\"x\":1.25"},
        {json.floatPair("f", 12.0f), "\"f\":12.0"},
        {json.floatPair("f", 0.5f), "\"f\":0.5"},
        {json.floatPair("f", 0.0f), "\"f\":0.0"},
        {json.floatPair("f", 1200.0f), "\"f\":1200.0"},
        {json.floatPair("f", 1e-6f), "\"f\":9.99999997475243E-7"},
        {json.floatPair("f", 1e20f), "\"f\":1.00000002004088E20"},
        {json.floatPair("f", 1125899906842624.0f), "\"f\":1.12589990684262E15"},
        {json.floatPair("f", std::numeric_limits<float>::quiet_NaN()), "\"f\":null"},
        {json.floatPair("f", -std::numeric_limits<float>::infinity()), "\"f\":null"},
        {JSON::fixedText(0.125, 2), "0.12"},
        {JSON::fixedText(-1.5, 0), "-2"},
        {JSON::fixedText(std::numeric_limits<double>::infinity(), 2), "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

namespace {

TVerdoTime exampleTime() { return vltest::packTime(2020, 11, 3, 9, 5, 7); }

} // namespace

TEST(DatasetJson, TheFoExampleInsideADocument)
{
    const TVerdoTime t = exampleTime();
    // Without a description object the member is still written, as an empty string.
    TLuxDataset d(&t, nullptr);
    d.add(makeItem<TFoData>(1200, 200));
    JSON json;
    std::string text = json.beginArray();
    text += d.toJson(json);
    text += json.endArray();
    EXPECT_EQ(text, "[\r\n"
                    "    {\r\n"
                    "        \"type\":\"Fo\",\r\n"
                    "        \"time\":\"9:05:07  3.11.2020\",\r\n"
                    "        \"Backgr\":200,\r\n"
                    "        \"Flash\":1200,\r\n"
                    "        \"description\":\"\"\r\n"
                    "    }\r\n"
                    "]");
}

TEST(DatasetJson, TypeDescriptionAndSeparators)
{
    vltest::ImageBuilder b;
    // Two entries, because the descriptions below address the record by index 0 and 1.
    b.time(1).time(2);
    // Declared before the datasets and so destroyed after them, which keeps the record alive for
    // as long as their descriptions exist.
    ko::Ref<TVerdoluxRecord16> record(new TVerdoluxRecord16(b.bytes, nullptr));
    const TVerdoTime t = exampleTime();
    TLuxDataset first(&t, std::make_unique<TDescription>(record.get(), 0));
    // The space in the name does not survive: the type member below reads NPQ1.
    TProtocol npq("NPQ 1", nullptr, 0);
    first.add(makeItem<TPData>(npq));
    first.setDescription("say \"hi\"\\\nnext");
    TLuxDataset second(&t, std::make_unique<TDescription>(record.get(), 1));

    JSON json;
    std::string text = json.beginArray();
    text += first.toJson(json);
    // endObject writes no line break after the brace, so the separator has to bring both the comma
    // and the break.
    text += JSON::separator();
    text += second.toJson(json);
    text += json.endArray();
    EXPECT_EQ(text, "[\r\n"
                    "    {\r\n"
                    "        \"type\":\"NPQ1\",\r\n"
                    "        \"time\":\"9:05:07  3.11.2020\",\r\n"
                    "        \"description\":\"say \\\"hi\\\"\\\\\\u000Anext\"\r\n"
                    "    },\r\n"
                    "    {\r\n"
                    "        \"type\":\"\",\r\n"
                    "        \"time\":\"9:05:07  3.11.2020\",\r\n"
                    "        \"description\":\"\"\r\n"
                    "    }\r\n"
                    "]");
}

// A document of every kind of item with ASCII texts only, control characters, quotes and backslashes
// among them: the bytes it has always had.
TEST(DatasetJson, AnAsciiDocumentKeepsItsBytes)
{
    vltest::ImageBuilder b;
    // One entry for each row of items and each description below; the loop uses the same index for
    // all three, so a new row needs one more of each.
    for (int i = 0; i < 8; ++i)
        b.time(1);
    ko::Ref<TVerdoluxRecord16> record(new TVerdoluxRecord16(b.bytes, nullptr));
    const std::vector<unsigned char> program = {9, 0, 0, 9, 0, 0};
    TProtocol ojip("OJIP", program.data(), static_cast<int>(program.size()));
    // The raw pointers own nothing yet. Each item passes to a Ref when its dataset is filled. The
    // empty last row covers a dataset without items.
    const std::vector<std::vector<TLuxItem*>> items = {
        {new TFoData(1200, 200), new TFloatData(49, 3.25f)},
        {new TQyData(500, 100, 2100, 100), new TGPSdata({16, 15, 'W'}, {49, 30, 'N'})},
        {new TPRIData(300, 100), new TNDVIData(-5, 70000), new T4LedData(1, 2, 3, 4)},
        {new TODData(1, 900, 100, 400), new TNData(3, 0.123f, nullptr)},
        {new TALAIData(1, 2, 45, 300, 1500.0f), new TPARData(0, 0, -812), new TPAR2Data(1, 2, 400)},
        {new TBWIData(2, 37, 400, 2000), new TFtData(7, 9), new TLightData(2, 660, 50, 125.5f)},
        {new TPData(ojip)},
        {},
    };
    const char* const descriptions[] = {"Leaf 1", "say \"hi\"\\", "tab\tcr\rlf\n\x01\x1F", "", "~ ASCII ~", "",
                                        "curve",  "NONE"};
    std::vector<std::unique_ptr<TLuxDataset>> list;
    JSON json;
    std::string text = json.beginArray();
    for (size_t i = 0; i < items.size(); ++i) {
        const TVerdoTime t = vltest::packTime(2021, 12, 31, 23, 59, static_cast<int>(i));
        auto& d = list.emplace_back(
            std::make_unique<TLuxDataset>(&t, std::make_unique<TDescription>(record.get(), static_cast<int>(i))));
        for (TLuxItem* item : items[i])
            d->add(ko::Ref<TLuxItem>(item));
        d->setDescription(descriptions[i]);
        // No onValue closure is set, so the items compute but their results are reported nowhere.
        TComputeEvent event;
        event.dataset = d.get();
        d->compute(event);
        if (i)
            text += JSON::separator();
        text += d->toJson(json);
    }
    text += json.endArray();
    // The length is checked on its own because a changed fingerprint alone does not tell whether
    // bytes were added or only altered.
    EXPECT_EQ(text.size(), 1807u);
    EXPECT_EQ(vltest::fingerprint(text), 0x82cd5200e32ee20bull);
}
