// GPS tracks: merging an older track into a track, and importing a logger file. The reference in the same
// run is one pass that copies the same fixes and converts their times, the least work a merge must do.
#include "records/Kogps.h"

#include "library/Calendar.h"
#include "library/Kolog.h"

#include <benchmark/benchmark.h>

#include <string>

using verdolux::TGPSData;

namespace {

// n fixes a few seconds apart from a start, in time order
TGPSData track(int n, std::int64_t start)
{
    TGPSData t;
    t.points.resize(std::size_t(n));
    for (int k = 0; k < n; ++k) {
        t.points[std::size_t(k)].time = ko::platform::packTime(ko::platform::decodeDateTime(start + 7 * k));
        t.points[std::size_t(k)].latitude = {49, 1.0, 'N'};
        t.points[std::size_t(k)].longitude = {14, 2.0, 'E'};
    }
    return t;
}

constexpr std::int64_t kDay = 86400;

void referencePass(benchmark::State& state)
{
    int n = int(state.range(0));
    TGPSData own = track(n, 40 * kDay);
    TGPSData older = track(n, 10 * kDay);
    for (auto _ : state) {
        TGPSData copy = own; // as the merge below starts from a copy
        std::vector<TGPSData::DATA> all;
        all.reserve(copy.points.size() + older.points.size());
        std::int64_t sum = 0;
        for (const auto* t : {&older, &copy})
            for (const auto& p : t->points) {
                sum += ko::platform::packedTimeSeconds(p.time);
                all.push_back(p);
            }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(all.data());
    }
    state.SetComplexityN(2 * n);
}

void mergeOlder(benchmark::State& state)
{
    int n = int(state.range(0));
    TGPSData older = track(n, 10 * kDay);
    TGPSData base = track(n, 40 * kDay);
    for (auto _ : state) {
        TGPSData own = base;
        own.merge(older);
        benchmark::DoNotOptimize(own.points.data());
    }
    state.SetComplexityN(2 * n);
}

void importEverMore(benchmark::State& state)
{
    int n = int(state.range(0));
    std::string file("EverMore\0\0\0\0\0\0\0\0", 16);
    // layout A words: 1 May 2020, one record every 4 seconds
    for (int k = 0; k < n; ++k) {
        int s = k * 4;
        std::uint32_t word = 20u << 24 | 5u << 20 | std::uint32_t(1 + s / kDay) << 15 |
                             std::uint32_t(s / 3600 % 24) << 10 | std::uint32_t(s / 60 % 60) << 4 |
                             std::uint32_t(s % 60 / 4);
        for (int b = 0; b < 4; ++b)
            file += char(word >> (8 * b) & 0xFF);
        file += std::string("\x19\x32\x85\x0E\x00\x00\x32\x31\x00\x00\x00\x00", 12);
    }
    file += std::string(4, '\xFF');
    ko::logOpen("/dev/null"); // the import writes two log lines a record
    for (auto _ : state) {
        ko::TMStream s;
        s.write(file.data(), int(file.size()));
        s.seek(0, 0);
        TGPSData t;
        t.localOffset = [](std::int64_t) { return 2 * 3600; };
        if (!t.importFile(s) || t.points.size() != std::size_t(n))
            state.SkipWithError("import failed");
    }
    ko::logClose();
    state.SetComplexityN(n);
}

} // namespace

BENCHMARK(referencePass)->RangeMultiplier(2)->Range(12500, 50000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(mergeOlder)->RangeMultiplier(2)->Range(12500, 50000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(importEverMore)->RangeMultiplier(2)->Range(25000, 100000)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
