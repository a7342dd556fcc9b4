// The older document generation: measured ALAI readings against their reference list, and the table
// export of protocol measurements. Compare items per second between the sizes of one run: a reading
// among 10,000 references may cost at most 1.5 times one among 1,000; four times the measurements
// may take at most 4.4 times as long to export.
#include "legacy/Koluxprotocol.h"

#include "library/Kolog.h"
#include "platform/Calendar.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <filesystem>
#include <memory>
#include <vector>

using namespace verdolux;

namespace {

TVerdoTime at(std::int64_t seconds)
{
    return ko::platform::packTime(ko::platform::decodeDateTime(seconds));
}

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
            list.add(new TALAIValue(&refTimes[static_cast<size_t>(k)], 45, 1000 + k));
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
    const std::string path = (std::filesystem::temp_directory_path() / "legacy_bench_table.txt").string();
    size_t tableBytes = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        ko::TTable table;
        for (int k = 0; k < n; ++k)
            values[static_cast<size_t>(k)]->toTable(table, k + 1, 0x06);
        tableBytes = mallinfo2().uordblks - before;
        ko::TFStream out(path, "wb");
        table.write(out);
    }
    std::filesystem::remove(path);
    state.counters["tableMB"] = static_cast<double>(tableBytes) / (1024 * 1024);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(protocolTable)->Arg(125)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ko::logOpen("/dev/null");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ko::logClose();
    return 0;
}
