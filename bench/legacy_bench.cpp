// The older document generation: the 10a model of a 1 MB image, measured ALAI readings against their
// reference list, and the table export of protocol measurements. Compare items per second between the sizes of one run:
// a reading among 10,000 references may cost at most 1.5 times one among 1,000; four times the measurements may take at
// most 4.4 times as long to export. The export's counter added_mib is the process's peak resident size during it less
// the size before: the lines are made as they are written, so it stays small at any size.
#include "RunCatalogue.h"
#include "document/Kovaluelist.h"
#include "legacy/Koexport10.h"
#include "legacy/Koluxprotocol.h"

#include "library/Calendar.h"
#include "library/Kolog.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

using namespace verdolux;

namespace {

TVerdoTime at(std::int64_t seconds) { return ko::platform::packTime(ko::platform::decodeDateTime(seconds)); }

constexpr std::int64_t kStart = 20 * 365 * 86400LL;

// n references a minute apart, added newest first so that the sort has work to do, then n measured
// readings between them
void alaiReadings(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<TVerdoTime> refTimes, readTimes;
    for (int k = 0; k < n; ++k) {
        refTimes.push_back(at(kStart + 60LL * (n - k)));
        readTimes.push_back(at(kStart + 60LL * k + 30));
    }
    for (auto _ : state) {
        TRefList list;
        for (int k = 0; k < n; ++k)
            list.add(std::make_unique<TALAIValue>(&refTimes[static_cast<size_t>(k)], 45, 1000 + k));
        list.sort();
        double sum = 0;
        for (int k = 0; k < n; ++k)
            sum += TALAIValue(&readTimes[static_cast<size_t>(k)], 1, 2, 45, 500, list).reference;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(alaiReadings)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// n measurements of 500 points and ten visible results, each written into its own table column
void protocolTable(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const unsigned char program[] = {13, 0, 0, 0, 10, 0x01, 0xF4, 0, 0}; // one run of 500 samples
    std::vector<unsigned char> samples(1000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<unsigned char>(i * 7);
    TProtocol protocol("OJIP", program, sizeof program);
    const TVerdoTime time = at(kStart);
    std::vector<std::unique_ptr<TMeasureValue>> values;
    for (int k = 0; k < n; ++k) {
        auto value = std::make_unique<TMeasureValue>(&time, protocol);
        value->addData(130, samples.data(), static_cast<int>(samples.size()));
        value->parseData();
        for (int r = 0; r < 10; ++r)
            value->addNumInfo("P" + std::to_string(r), "", r * 1.5, 2, true, false);
        value->index = k + 1;
        values.push_back(std::move(value));
    }
    std::vector<TAnyValue*> document;
    for (const auto& value : values)
        document.push_back(value.get());
    const std::string path = (std::filesystem::temp_directory_path() / "legacy_bench_table.txt").string();
    const double before = vlbench::residentMib();
    vlbench::resetPeak();
    for (auto _ : state) {
        ko::TFStream out(path, "wb");
        export10::writeExport(out, 2, 0x06, document, -1, "bench");
    }
    state.counters["added_mib"] = vlbench::peakMib() - before;
    state.counters["file_mib"] = static_cast<double>(std::filesystem::file_size(path)) / (1024 * 1024);
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(protocolTable)->Arg(125)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

// A 1 MB image of generation 1.5: 200 protocol runs of 500 points, each with ten formulas from the
// catalogue, and Fo readings filling the rest; parsed and committed with the log on a file.
class Catalogue {
public:
    Catalogue() : base_(std::filesystem::temp_directory_path() / "legacy_bench_catalogue")
    {
        std::filesystem::create_directories(base_ / "config");
        std::filesystem::create_directories(base_ / "protocols");
        std::ofstream(base_ / "config/protocols.xml")
            << "<PROTOCOLS><P numerix='r.xml' binary='r.pbin' name='R'/></PROTOCOLS>";
        std::ofstream(base_ / "protocols/r.pbin", std::ios::binary)
            .write(reinterpret_cast<const char*>(kProgram), sizeof kProgram);
        std::string formulas = "<NUMERIX><G type='none'>";
        const char* terms[] = {"max(F)",
                               "average(F, 11, 5001)",
                               "integral(F, 11, 5001)",
                               "maxi(F, 11, 2001)",
                               "a0 + 1",
                               "a1 * 2",
                               "a2 / 3",
                               "a4 - a5",
                               "round(a6)",
                               "trunc(a7 + a8)"};
        for (int i = 0; i < 10; ++i)
            formulas += "<FORMULA var='a" + std::to_string(i) + "' term='" + terms[i] + "' export='true'/>";
        std::ofstream(base_ / "protocols/r.xml") << formulas << "</G></NUMERIX>";
        TFormulaList::instance()->load((base_ / "config/protocols.xml").c_str());
    }
    ~Catalogue() { std::filesystem::remove_all(base_); }

    static constexpr unsigned char kProgram[] = {13, 0, 0, 0, 10, 0x01, 0xF4, 0, 0}; // 500 samples

private:
    std::filesystem::path base_;
};

std::vector<unsigned char> image10a()
{
    std::vector<unsigned char> out;
    auto u8 = [&](unsigned v) { out.push_back(static_cast<unsigned char>(v)); };
    auto u16 = [&](unsigned v) {
        u8(v >> 8);
        u8(v & 0xFF);
    };
    for (int run = 0; run < 200; ++run) {
        const TVerdoTime t = at(kStart + 60LL * run);
        u8(1);
        u16(t & 0xFFFF);
        u16(t >> 16);
        u8(7);
        for (char c : std::string("R\0\0\0\0\0\0\0\0\0", 10))
            u8(static_cast<unsigned char>(c));
        u16(sizeof Catalogue::kProgram);
        for (unsigned char b : Catalogue::kProgram)
            u8(b);
        u8(13);
        u16(2000);
        for (int k = 0; k < 500; ++k) {
            u16(0);
            u16(static_cast<unsigned>((k * 37 + run) % 4000));
        }
    }
    while (out.size() + 5 <= 1024 * 1024) {
        u8(3);
        u16(1200);
        u16(200);
    }
    return out;
}

void model10a(benchmark::State& state)
{
    Catalogue catalogue;
    const std::vector<unsigned char> image = image10a();
    size_t count = 0, results = 0;
    for (auto _ : state) {
        ko::Ref<TVerdoluxRecord15> record(new TVerdoluxRecord15(image, nullptr));
        TValueList10a list(record.get());
        list.parseRecord(*record);
        count = list.values.size();
        results = dynamic_cast<TMeasureValue&>(*list.values.front()).results.size();
    }
    state.counters["values"] = static_cast<double>(count);
    state.counters["resultsPerRun"] = static_cast<double>(results);
}
BENCHMARK(model10a)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    const std::string log = (std::filesystem::temp_directory_path() / "legacy_bench.log").string();
    ko::logOpen(log.c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ko::logClose();
    std::filesystem::remove(log);
    return 0;
}
