// Opening a document of protocol runs as the model does it (parse the record, build and compute every
// dataset, no window), the log on a file: 1,000 and 4,000 runs of 500 points with a ten-formula catalogue
// entry. Run each size in its own process (--benchmark_filter=/1000$, /4000$) to count its system calls.
#include "RunCatalogue.h"
#include "document/Kovlrecord.h"
#include "document/koLuxParse.h"
#include "tools/devsim/ImageBuilder.h"

#include <benchmark/benchmark.h>

#include <map>

using namespace verdolux;

namespace {

constexpr int kPoints = 500;

vlbench::RunCatalogue& catalogue()
{
    static vlbench::RunCatalogue c("vl-protocol-bench", kPoints, vlbench::kTenFormulas);
    return c;
}

const vltest::ImageBuilder& imageOf(int runs)
{
    static std::map<int, vltest::ImageBuilder> images;
    auto [it, inserted] = images.try_emplace(runs);
    if (inserted) {
        const vlbench::Bytes s = vltest::sawtoothSamples(kPoints);
        const vlbench::Bytes p = vlbench::program(kPoints);
        for (int i = 0; i < runs; ++i)
            it->second.time(2024, 1 + i % 12, 1 + i % 28, i % 24, i / 24 % 60, i % 60).protocol("Run", p).block(8, s);
    }
    return it->second;
}

void openRuns(benchmark::State& state)
{
    catalogue();
    const vltest::ImageBuilder& image = imageOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ko::Ref<TVlData> record(new TVerdoluxRecord16(image.bytes, nullptr));
        TLuxParse parse(*record, 0, [](TLuxDataset*, const std::vector<int>& t, const std::vector<int>&) {
            benchmark::DoNotOptimize(t.data());
        });
        parse.run(*record);
        parse.take();
    }
    state.counters["datasets"] = static_cast<double>(state.range(0));
}

} // namespace

BENCHMARK(openRuns)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
