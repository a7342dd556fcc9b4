// Datasets as a document uses them: built and computed (simple items and protocol runs of 1,000 points
// with a ten-formula catalogue entry), written as JSON, and exported as text with curves of 5,000
// points. Each runs at n and 4n datasets; the time for 4n should stay within 4.4 times that for n. The
// exports are timed after one untimed run of the same size and write files as the windows do; their
// added_mib is the peak resident size less the size before the first run. Sizes compare best each in
// its own process, e.g. --benchmark_filter='exportCurves/200$'.
#include "dataset/koLuxData.h"

#include "RunCatalogue.h"
#include "library/Kostream.h"
#include "tools/devsim/ImageBuilder.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace verdolux;
using vlbench::Bytes;
using vlbench::program;

namespace {

const char* const kFormulas = "<NUMERIX><G type='none'>"
                              "<FORMULA var='Fo' term='F{21}' accuracy='0'/>"
                              "<FORMULA var='Fm' term='max(F)'/>"
                              "<FORMULA var='Fv' term='Fm-Fo'/>"
                              "<FORMULA var='Fv/Fm' term='Fv/Fm' accuracy='3'/>"
                              "<FORMULA var='Area' term='integral(F, 1, 10000)'/>"
                              "<FORMULA var='Mean' term='average(F, 1, 10000)'/>"
                              "<FORMULA var='F1ms' term='F{1 ms}'/>"
                              "<FORMULA var='F5ms' term='F{5 ms}'/>"
                              "<FORMULA var='Ratio' term='F5ms/F1ms' visible='false'/>"
                              "<FORMULA var='Twice' term='Mean*2+Fo' accuracy='1'/>"
                              "</G></NUMERIX>";

// a protocol of 1,000 points
struct Environment : vlbench::RunCatalogue {
    Environment() : RunCatalogue("vl-dataset-bench", 1000, kFormulas) {}
};

Environment& environment()
{
    static Environment e;
    return e;
}

TVerdoTime timeOf(int i)
{
    return TVerdoTime(i % 60) | TVerdoTime(i / 60 % 60) << 6 | TVerdoTime(1 + i % 12) << 12 | TVerdoTime(i % 24) << 16 |
           TVerdoTime(1 + i % 28) << 21 | TVerdoTime(20) << 26;
}

TPData* protocolRun(int points)
{
    const Bytes p = program(points);
    auto* run = new TPData(TProtocol("Run", p.data(), static_cast<int>(p.size())));
    const Bytes s = vltest::sawtoothSamples(points);
    run->addData(8, s.data(), static_cast<int>(s.size()));
    return run;
}

// every fourth dataset a protocol run, the others a few simple readings
std::unique_ptr<TLuxDataset> mixedDataset(int i, int points)
{
    const TVerdoTime t = timeOf(i);
    auto d = std::make_unique<TLuxDataset>(&t, nullptr);
    if (i % 4 == 0) {
        d->add(ko::Ref<TLuxItem>(protocolRun(points)));
    } else {
        d->add(makeItem<TFoData>(1200 + i % 100, 200));
        d->add(makeItem<TQyData>(500, 100, 2100, 100));
        d->add(makeItem<TPRIData>(300 + i % 7, 100));
        d->add(makeItem<TALAIData>(1, 2, 45, 300, 1500.0f));
        d->add(makeItem<TLightData>(2, 660, 50, 125.5f));
    }
    return d;
}

using Datasets = std::vector<std::unique_ptr<TLuxDataset>>;

void computeAll(Datasets& list)
{
    for (auto& d : list) {
        TComputeEvent event;
        event.dataset = d.get();
        d->compute(event);
    }
}

void buildAndCompute(benchmark::State& state)
{
    environment();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Datasets list;
        for (int i = 0; i < n; ++i)
            list.push_back(mixedDataset(i, 1000));
        computeAll(list);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The memory an export adds: its peak less the resident size before it.
void addedMemory(benchmark::State& state, double before)
{
    state.counters["peak_rss_mib"] = vlbench::peakMib();
    state.counters["added_mib"] = vlbench::peakMib() - before;
}

// The document's JSON into a file, one object at a time, as the window writes it.
void writeJson(benchmark::State& state)
{
    environment();
    const int n = static_cast<int>(state.range(0));
    Datasets list;
    for (int i = 0; i < n; ++i)
        list.push_back(mixedDataset(i, 1000));
    computeAll(list);
    const std::string path = (environment().base / "export.json").string();
    auto write = [&] {
        ko::TAtomicFStream file(path);
        auto put = [&file](const std::string& text) { file.write(text.data(), static_cast<int>(text.size())); };
        JSON json;
        put(json.beginArray());
        for (size_t i = 0; i < list.size(); ++i) {
            if (i)
                put(JSON::separator());
            put(list[i]->toJson(json));
        }
        put(json.endArray());
        file.commit();
    };
    const double before = vlbench::residentBeforeFirstRun("writeJson", n);
    write(); // the warm-up
    for (auto _ : state)
        write();
    state.SetItemsProcessed(state.iterations() * n);
    addedMemory(state, before);
}

// Protocol runs of 5,000 points exported as text into a file as the window writes it; the runs make
// the transposed part, one column per dataset.
void exportCurves(benchmark::State& state)
{
    environment();
    const int n = static_cast<int>(state.range(0));
    Datasets list;
    for (int i = 0; i < n; ++i) {
        const TVerdoTime t = timeOf(i);
        list.push_back(std::make_unique<TLuxDataset>(&t, nullptr));
        list.back()->add(ko::Ref<TLuxItem>(protocolRun(5000)));
    }
    computeAll(list);
    std::vector<TLuxDataset*> plain;
    for (auto& d : list)
        plain.push_back(d.get());
    TParameters p;
    p.typeNames = {"Run"};
    p.sourceData = p.computedValues = true;
    const std::string path = (environment().base / "export.txt").string();
    auto write = [&] {
        ko::TAtomicFStream file(path);
        exportCsv(file, plain, "bench", p);
        file.commit();
    };
    const double before = vlbench::residentBeforeFirstRun("exportCurves", n);
    write(); // the warm-up
    for (auto _ : state)
        write();
    state.SetItemsProcessed(state.iterations() * n);
    addedMemory(state, before);
}

} // namespace

BENCHMARK(buildAndCompute)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(writeJson)->Arg(1250)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(exportCurves)->Arg(25)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
