// The simulator demo's protocol catalogue, as the program finds and reads it: its formulas give the demo's
// OJIP measurements their parameters, in the grid and in both exports; a catalogue of the user's wins.
#include "app/AppFixture.h"
#include "app/Wsdata.h"
#include "app/Wsverdoluxform16.h"

#include "dataset/Kocsvexport.h"
#include "dataset/koLuxData.h"
#include "document/Kovlrecord.h"
#include "formula/Koformulalist.h"
#include "library/Kostream.h"
#include "platform/Paths.h"
#include "support/LogCapture.h"
#include "support/RecordingCanvas.h"
#include "tools/devsim/DemoImage.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

using namespace verdolux;

namespace {

using Shown = std::vector<std::pair<std::string, std::string>>; // name and value text, in order

std::unique_ptr<TVerdoluxForm16> demoDocument(TData& data)
{
    // The record is built from the simulator's demo memory image. A form of another class makes
    // the cast null, so the caller must check the result before using it.
    ko::Ref<TVlData> record(new TVerdoluxRecord16(devsim::demoImage(), nullptr));
    return std::unique_ptr<TVerdoluxForm16>(dynamic_cast<TVerdoluxForm16*>(data.createForm(record.get())));
}

// the label and value pairs painted into the column's value cell, a cell tall enough for all
Shown gridPairs(TVerdoluxForm16& form, int column)
{
    ko::test::RecordingCanvas canvas;
    form.GridDrawCell(canvas, column, 2, {0, 0, 120, 2000}, false);
    std::vector<std::string> texts;
    // The painted text stands in quotes at the end of a recorded line. With the opening quote at
    // 15 in a line of 20 characters, the cut starts at 16 and takes 3, leaving out the closing
    // quote at 19.
    for (const std::string& line : canvas.lines())
        if (line.starts_with("textRect "))
            texts.push_back(line.substr(line.find('\'') + 1, line.size() - line.find('\'') - 2));
    Shown pairs;
    // Seven texts give the pairs 1-2, 3-4 and 5-6; a last label without a value is left out.
    for (size_t i = 1; i + 1 < texts.size(); i += 2) // after the protocol's name
        pairs.emplace_back(texts[i], texts[i + 1]);
    return pairs;
}

// The number members of the k-th JSON object whose type is OJIP.
Shown jsonPairs(const std::string& json, int k)
{
    // Each search starts one past the previous match, so k = 1 ends at the second OJIP object.
    // That object must exist, as a failed search leaves no valid position to cut from.
    size_t at = 0;
    for (int i = 0; i <= k; ++i)
        at = json.find("\"type\":\"OJIP\"", at + 1);
    // The first closing brace ends the object, so the number members must come before any nested
    // one.
    const size_t end = json.find('}', at);
    Shown pairs;
    std::istringstream members(json.substr(at, end - at));
    std::string line;
    std::getline(members, line); // the type
    while (std::getline(members, line)) {
        const size_t open = line.find('"'), close = line.find("\":");
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::string value = line.substr(close + 2);
        if (value.starts_with('"'))
            continue;
        // Lines are split at the newline only, so a carriage return and the separating comma may
        // still follow the number: "Fo":312, becomes the pair Fo and 312.
        value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == ',' || c == '\r'; }),
                    value.end());
        pairs.emplace_back(line.substr(open + 1, close - open - 1), value);
    }
    return pairs;
}

// the text export's line of each name: its cells, one per exported curve
std::map<std::string, std::vector<std::string>> exportLines(const std::string& text)
{
    std::map<std::string, std::vector<std::string>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        // An empty cell between two tabs keeps its place, but an empty one at the end of the line
        // is lost, so a row can be shorter than the number of curves.
        for (std::string cell; std::getline(fields, cell, '\t');)
            cells.push_back(cell);
        // Lines without a tab-separated value are dropped, and a repeated name keeps its last
        // line.
        if (cells.size() > 1)
            lines[cells[0]] = std::vector<std::string>(cells.begin() + 1, cells.end());
    }
    return lines;
}

using DemoCatalogue = app::test::AppTest;

TEST_F(DemoCatalogue, TheDemoDocumentsOjipParametersAreTheSameInTheGridAndBothExports)
{
    // The capture must be in place before TData is built, because its constructor writes the
    // messages checked below.
    LogCapture log;
    TData data(nullptr, home.path(), ko::platform::Paths::demoDir());
    EXPECT_EQ(log.take(), "TData -> no protocol catalogue at " + home / "config/protocols.xml" +
                              "\nTData -> demo protocol catalogue " + ko::platform::Paths::demoDir() +
                              "/config/protocols.xml\n");
    std::unique_ptr<TVerdoluxForm16> form = demoDocument(data);
    ASSERT_NE(form, nullptr);
    const std::vector<TLuxDataset*> datasets = form->datasetList();
    ko::TMStream json;
    form->exportJSON(json);
    TParameters parameters;
    // With OJIP as the only type, the export's cells count OJIP curves alone, as the ojip counter
    // does.
    parameters.typeNames = {"OJIP"};
    parameters.computedValues = true;
    ko::TMStream text;
    exportCsv(text, datasets, "demo", parameters);
    const auto exported = exportLines(std::string(text.data, size_t(text.size())));

    const std::vector<std::string> names = {"Fo",    "Fj", "Fi", "tFm", "Fm",   "Fv", "Fv/Fm",
                                            "Fv/Fo", "Vj", "Vi", "Mo",  "Area", "Sm", "PIabs"};
    // Two indexes run side by side: i counts all datasets and picks the grid column, ojip counts
    // those with OJIP data and picks the JSON object and the export cell.
    int ojip = 0;
    for (size_t i = 0; i < datasets.size(); ++i) {
        const TPData* run = datasets[i]->findItem<TPData>();
        if (!run)
            continue;
        SCOPED_TRACE(i);
        std::vector<std::string> computed;
        std::map<std::string, double> value;
        for (const TPData::TNumInfo& r : run->results) {
            computed.push_back(r.name);
            value[r.name] = r.value;
        }
        // Stops here if a name is missing or out of order; the lookups below would otherwise
        // insert a missing value as 0.
        ASSERT_EQ(computed, names);
        // what the formulas are meant to be, read off the curve itself
        const auto peak = std::max_element(run->values.begin(), run->values.end());
        EXPECT_EQ(value["Fm"], *peak);
        // The curve's times are in microseconds and tFm is in milliseconds, so a peak at 300000
        // must give 300. Of several equal peaks, max_element takes the first.
        EXPECT_DOUBLE_EQ(value["tFm"], run->times[size_t(peak - run->values.begin())] / 1000.0);
        EXPECT_EQ(value["Fo"], run->values[1]) << "the sample at 21 us, nearest to 20 us";
        // For example, Fo = 500 and Fm = 2500 give 2000 / 2500 = 0.8, within the bounds that
        // follow.
        EXPECT_DOUBLE_EQ(value["Fv/Fm"], (value["Fm"] - value["Fo"]) / value["Fm"]);
        EXPECT_GT(value["Fv/Fm"], 0.75);
        EXPECT_LT(value["Fv/Fm"], 0.9);
        EXPECT_TRUE(value["Fo"] < value["Fj"] && value["Fj"] < value["Fi"] && value["Fi"] < value["Fm"]);
        EXPECT_GT(value["Area"], 0);
        EXPECT_GT(value["PIabs"], 0);

        // Column 0 holds no dataset, so dataset i stands in column i + 1.
        const Shown grid = gridPairs(*form, int(i) + 1);
        EXPECT_EQ(grid.size(), names.size());
        // Compares names, order and the written digits, so the JSON must round a value just as the
        // grid does.
        EXPECT_EQ(jsonPairs(std::string(json.data, size_t(json.size())), ojip), grid);
        for (const auto& [name, shown] : grid) {
            // Both conditions must stop the test: at throws on an unknown name, and the index
            // after it is not checked.
            ASSERT_TRUE(exported.contains(name)) << name;
            ASSERT_GT(exported.at(name).size(), size_t(ojip));
            EXPECT_EQ(exported.at(name)[size_t(ojip)], shown) << name;
        }
        ++ojip;
    }
    // Datasets without OJIP data are skipped above, so without this count a document with none
    // would pass.
    EXPECT_EQ(ojip, 2);
}

TEST_F(DemoCatalogue, ACatalogueOfTheUsersIsReadInsteadOfTheDemos)
{
    // the user's catalogue knows a protocol of its own
    std::filesystem::create_directories(home / "config");
    // The catalogue names its files without a folder; they are laid here, beside the config
    // folder.
    std::filesystem::create_directories(home / "protocols");
    const std::vector<unsigned char> program = {3, 1, 6};
    // The unnamed stream closes at the end of the statement, so the file is complete before TData
    // reads it.
    std::ofstream(home / "protocols/own.pbin", std::ios::binary)
        .write(reinterpret_cast<const char*>(program.data()), std::streamsize(program.size()));
    std::ofstream(home / "protocols/own.xml")
        << "<NUMERIX><G type='none'><FORMULA var='Peak' term='max(F)'/></G></NUMERIX>";
    std::ofstream(home / "config/protocols.xml")
        << "<PROTOCOLS><P numerix='own.xml' binary='own.pbin' name='Own'/></PROTOCOLS>";

    LogCapture log;
    TData data(nullptr, home.path(), ko::platform::Paths::demoDir());
    // A single message: once the user's catalogue is found, the demo's is not reported, although
    // its folder was passed as well.
    EXPECT_EQ(log.take(), "TData -> protocol catalogue " + home / "config/protocols.xml" + "\n");
    // Built with the name and the bytes of the catalogue's entry, so that the lookup can match it
    // to the formulas read from own.xml.
    const TProtocol own("Own", program.data(), int(program.size()));
    EXPECT_NE(TFormulaList::instance()->findNumerix(&own), nullptr);
}

} // namespace
