// The text export of n small readings (a time and an Fo record each, as a document parses them) into a
// file, against its floor: the same table written by one snprintf a row into the same kind of file. Both
// are timed after one untimed run of the same size. Sizes compare best each in its own process:
//   textexport_bench --benchmark_filter='/400000$'
// --output-folder=DIR writes the files there (export-N.txt, floor-N.txt) and keeps them, so that runs of
// two builds can be compared byte by byte; the two files of one size hold the same bytes.
#include "dataset/Kocsvexport.h"
#include "dataset/koLuxData.h"
#include "document/Kovlrecord.h"
#include "document/koLuxParse.h"
#include "library/Kostream.h"
#include "tools/devsim/ImageBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

#include <unistd.h>

using namespace verdolux;

namespace {

std::filesystem::path& outputFolder()
{
    static std::filesystem::path folder;
    return folder;
}

// The parsed datasets of n readings, kept for the runs of one size.
struct Readings {
    explicit Readings(int n)
    {
        vltest::ImageBuilder b;
        b.bytes.reserve(static_cast<size_t>(n) * 10);
        for (int i = 0; i < n; ++i)
            b.time(2024, 1 + i % 12, 1 + i % 28, i / 3600 % 24, i / 60 % 60, i % 60).fo(1200 + i % 300, 200 + i % 50);
        record.reset(new TVerdoluxRecord16(std::move(b.bytes), nullptr));
        TLuxParse parse(*record, 0, [](TLuxDataset*, const std::vector<int>&, const std::vector<int>&) {});
        parse.run(*record);
        owned = parse.take();
        for (const ko::Ref<TLuxDataset>& d : owned)
            datasets.push_back(d.get());
    }
    ko::Ref<TVlData> record;
    std::vector<ko::Ref<TLuxDataset>> owned;
    std::vector<TLuxDataset*> datasets;
};

Readings& readings(int n)
{
    static std::unique_ptr<Readings> kept;
    if (!kept || static_cast<int>(kept->datasets.size()) != n)
        kept = std::make_unique<Readings>(n);
    return *kept;
}

std::string pathOf(const char* kind, int n)
{
    return (outputFolder() / (std::string(kind) + "-" + std::to_string(n) + ".txt")).string();
}

void timeWrites(benchmark::State& state, int n, const auto& write)
{
    write(); // the warm-up
    for (auto _ : state)
        write();
    state.SetItemsProcessed(state.iterations() * n);
}

void exportSmallReadings(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<TLuxDataset*>& list = readings(n).datasets;
    TParameters p;
    p.typeNames = {"Fo"};
    p.sourceData = p.computedValues = true;
    const std::string path = pathOf("export", n);
    timeWrites(state, n, [&] {
        ko::TAtomicFStream file(path);
        exportCsv(file, list, "bench", p);
        file.commit();
    });
}

// The same bytes, each line made by one snprintf from the dataset's readings.
void snprintfFloor(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<TLuxDataset*>& list = readings(n).datasets;
    const std::string path = pathOf("floor", n);
    timeWrites(state, n, [&] {
        ko::TAtomicFStream file(path);
        char line[512];
        int length = std::snprintf(line, sizeof line,
                                   "Verdolux ASCII Export File\n%s\nFile Name: bench\n%s\n"
                                   "index\ttime\tid\tBackgr\tFlash\tFo\tdescription\t\n",
                                   std::string(35, '-').c_str(), std::string(35, '-').c_str());
        file.write(line, length);
        int index = 0;
        for (const TLuxDataset* d : list) {
            const TFoData* fo = d->findItem<TFoData>();
            const TVerdoTime w = d->time;
            length = std::snprintf(line, sizeof line, "%d\t%u:%02u:%02u  %u.%u.%u\tFo\t%d\t%d\t%d\t%s\t\n", ++index,
                                   (w >> 16) & 0x1F, (w >> 6) & 0x3F, w & 0x3F, (w >> 21) & 0x1F, (w >> 12) & 0x0F,
                                   (w >> 26) + 2000, fo->backgr, fo->flash, fo->level, d->description().c_str());
            file.write(line, length);
        }
        file.commit();
    });
}

} // namespace

BENCHMARK(exportSmallReadings)->Arg(100000)->Arg(400000)->Arg(1600000)->Unit(benchmark::kMillisecond);
BENCHMARK(snprintfFloor)->Arg(100000)->Arg(400000)->Arg(1600000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    constexpr std::string_view kFolder = "--output-folder=";
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::string_view arg = argv[i]; arg.starts_with(kFolder))
            outputFolder() = arg.substr(kFolder.size());
        else
            rest.push_back(argv[i]);
    }
    const bool keep = !outputFolder().empty();
    if (!keep)
        outputFolder() = std::filesystem::temp_directory_path() / ("vl-textexport-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(outputFolder());
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!keep)
        std::filesystem::remove_all(outputFolder());
    return 0;
}
