// Opening a document of 1,000 protocol runs of 500 points (a ten-formula catalogue entry), Single off
// and on, against the model's share of the same work (parse and compute without a window); opening
// documents of n small readings (a time and an Fo record each) from a full 64 KiB memory up to the
// largest image the program takes; and repainting a chart of 500,000 points against one of 5,000. Run
// offscreen; peak memory at the end, on the error output.
//
// The small readings are timed in two ways. BM_OpenSmallReadings: after one untimed opening of the same
// size, with the memory the process frees kept in it, so that the timed openings reuse the warm-up's pages
// instead of touching new ones (about 25 us a page in a virtual machine: that would time the machine, not
// the program). BM_OpenSmallReadingsFirst: the first large opening of a process, as a user meets it, new
// pages and all; one size per process. Their counters are peak_rss_mib, the process's peak resident size
// since the benchmark began, and growth_mib, that peak less the resident size before the first opening.
// Sizes compare best each in its own process:
//   document_bench --benchmark_filter='BM_OpenSmallReadings/25000$' --benchmark_format=json
//
// document_bench --memory-rounds=N runs no benchmark: it prints the resident size after each of 12 rounds
// of a document of N small readings read from its file bytes on a thread of its own (as the program reads
// a file), opened in its window and closed, with the heap as the program has and leaves it; then after each of 12
// rounds of its datasets parsed on a thread of their own and freed on the first.
#include "RunCatalogue.h"
#include "app/Program.h"
#include "app/Wsgeneral.h"
#include "app/Wsverdoluxform16.h"
#include "document/Kovlrecord.h"
#include "document/koLuxParse.h"
#include "library/Kofactory.h"
#include "tools/devsim/ImageBuilder.h"
#include "ui/ChartView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>

#include <malloc.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <thread>

using namespace verdolux;

namespace {

constexpr int kDatasets = 1000;
constexpr int kPoints = 500;

// the catalogue and the image of the document
struct Environment : vlbench::RunCatalogue {
    Environment() : RunCatalogue("vl-document-bench", kPoints, vlbench::kTenFormulas)
    {
        vltest::ImageBuilder b;
        const vlbench::Bytes s = vltest::sawtoothSamples(kPoints);
        const vlbench::Bytes p = vlbench::program(kPoints);
        for (int i = 0; i < kDatasets; ++i)
            b.time(2024, 1 + i % 12, 1 + i % 28, i % 24, i / 24 % 60, i % 60).protocol("Run", p).block(8, s);
        image = b;
    }
    ko::Ref<TVlData> record() const { return ko::Ref<TVlData>(new TVerdoluxRecord16(image.bytes, nullptr)); }
    vltest::ImageBuilder image;
    std::unique_ptr<TfmGeneral> general;
};

Environment& environment()
{
    static Environment e;
    return e;
}

// The model's share: the same datasets built and computed with no window.
void modelShare(benchmark::State& state)
{
    Environment& env = environment();
    for (auto _ : state) {
        ko::Ref<TVlData> record = env.record();
        TLuxParse parse(*record, 0, [](TLuxDataset*, const std::vector<int>& t, const std::vector<int>&) {
            benchmark::DoNotOptimize(t.data());
        });
        parse.run(*record);
        parse.take();
    }
}

void openDocument(benchmark::State& state)
{
    Environment& env = environment();
    env.general->cbSingleGraf->setChecked(state.range(0) != 0);
    for (auto _ : state) {
        ko::Ref<TVlData> record = env.record();
        TVerdoluxForm16 form(nullptr, record.get());
        form.resize(1000, 700);
        form.show();
        QApplication::processEvents(); // laid out and painted once, as a user first sees it
        benchmark::DoNotOptimize(form.getData());
    }
}

// n readings of one time and one Fo record each, ten bytes a reading: 1,677,721 fill 16 MiB
ko::Ref<TVlData> smallReadings(int n)
{
    vltest::ImageBuilder b;
    b.bytes.reserve(static_cast<size_t>(n) * 10);
    for (int i = 0; i < n; ++i)
        b.time(2024, 1 + i % 12, 1 + i % 28, i / 3600 % 24, i / 60 % 60, i % 60).fo(1200 + i % 300, 200 + i % 50);
    return ko::Ref<TVlData>(new TVerdoluxRecord16(std::move(b.bytes), nullptr));
}

// The window made, laid out and painted once, as a user first sees it; making the image and closing the
// window are not timed. warmUp readings are opened once, untimed, before.
void openSmallReadings(benchmark::State& state, const char* name, int warmUp)
{
    const int n = static_cast<int>(state.range(0));
    environment().general->cbSingleGraf->setChecked(false);
    auto open = [](TVlData* record) {
        auto form = std::make_unique<TVerdoluxForm16>(nullptr, record);
        form->resize(1000, 700);
        form->show();
        QApplication::processEvents();
        return form;
    };
    const double before = vlbench::residentBeforeFirstRun(name, n);
    open(smallReadings(warmUp).get()).reset();
    for (auto _ : state) {
        state.PauseTiming();
        ko::Ref<TVlData> record = smallReadings(n);
        state.ResumeTiming();
        auto form = open(record.get());
        benchmark::DoNotOptimize(form->getData());
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
    state.counters["peak_rss_mib"] = vlbench::peakMib();
    state.counters["growth_mib"] = vlbench::peakMib() - before;
}

// after an opening of the same size
void BM_OpenSmallReadings(benchmark::State& state)
{
    openSmallReadings(state, "BM_OpenSmallReadings", static_cast<int>(state.range(0)));
}

// The first large opening of the process, as a user meets it after starting the program: only a window of
// 100 readings was opened before (the toolkit's first layout and fonts). Its pages are new to the process,
// so it is meant to run alone, one size per process.
void BM_OpenSmallReadingsFirst(benchmark::State& state) { openSmallReadings(state, "BM_OpenSmallReadingsFirst", 100); }

void repaintChart(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ui::ChartView chart;
    chart.resize(800, 500);
    auto series = std::make_unique<ui::ChartSeries>(0x0000FF);
    for (int i = 0; i < n; ++i)
        series->addXY(1 + i * 0.01, 1000 + 800 * std::sin(i * 0.001) + (i * 37) % 50);
    chart.addSeries(std::move(series));
    chart.setLogarithmic(state.range(1) != 0);
    QImage image(chart.size(), QImage::Format_RGB32);
    chart.render(&image); // the first paint decimates
    for (auto _ : state)
        chart.render(&image);
}

// the first paint of a new chart, decimation included
void firstPaint(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto chart = std::make_unique<ui::ChartView>();
        chart->resize(800, 500);
        auto series = std::make_unique<ui::ChartSeries>(0x0000FF);
        for (int i = 0; i < n; ++i)
            series->addXY(1 + i * 0.01, 1000 + 800 * std::sin(i * 0.001));
        chart->addSeries(std::move(series));
        QImage image(chart->size(), QImage::Format_RGB32);
        state.ResumeTiming();
        chart->render(&image);
    }
}

// a full 64 KiB memory, then four times more a step, and the largest image the program takes
void smallReadingSizes(benchmark::internal::Benchmark* b)
{
    for (int n : {6500, 25000, 100000, 400000, 1600000, 1677721})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

// the document file of n small readings, as the program saves it
std::vector<char> documentBytes(int n)
{
    ko::Ref<TVlData> record = smallReadings(n);
    ko::TMStream stream;
    ko::writeClassName(stream, *record);
    record->write(stream);
    return {stream.data, stream.data + stream.size()};
}

int memoryRounds(int n)
{
    ko::initFactory();
    registerRecordClasses();
    std::vector<char> bytes = documentBytes(n);
    environment().general->cbSingleGraf->setChecked(false);
    std::printf("before: %.1f MiB\n", vlbench::residentMib());
    for (int round = 1; round <= 12; ++round) {
        ko::Ref<ko::TBase> object;
        std::thread([&] {
            ko::TMStream in(bytes.data(), static_cast<int>(bytes.size()), 0);
            object.reset(ko::TStream::loadObject(in));
        }).join();
        {
            TVerdoluxForm16 form(nullptr, dynamic_cast<TVlData*>(object.get()));
            form.resize(1000, 700);
            form.show();
            QApplication::processEvents();
        }
        object.reset();
        QApplication::processEvents();
        std::printf("round %d: %.1f MiB\n", round, vlbench::residentMib());
    }
    // the datasets parsed on a thread of its own and freed on this one
    ko::Ref<TVlData> record = smallReadings(n);
    for (int round = 1; round <= 12; ++round) {
        std::vector<ko::Ref<TLuxDataset>> datasets;
        std::thread([&] {
            TLuxParse parse(*record, 0, [](TLuxDataset*, const std::vector<int>&, const std::vector<int>&) {});
            parse.run(*record);
            datasets = parse.take();
        }).join();
        datasets.clear();
        std::printf("parsed apart, round %d: %.1f MiB\n", round, vlbench::residentMib());
    }
    ko::doneFactory();
    return 0;
}

} // namespace

BENCHMARK(BM_OpenSmallReadings)->Apply(smallReadingSizes);
BENCHMARK(BM_OpenSmallReadingsFirst)->Apply(smallReadingSizes)->Iterations(1);
BENCHMARK(modelShare)->Unit(benchmark::kMillisecond);
BENCHMARK(openDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(repaintChart)
    ->Args({5000, 0})
    ->Args({500000, 0})
    ->Args({5000, 1})
    ->Args({500000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(firstPaint)->Arg(5000)->Arg(500000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    constexpr std::string_view kRounds = "--memory-rounds=";
    if (argc == 2 && std::string_view(argv[1]).starts_with(kRounds)) {
        shareOneHeap(); // the heap as the program has it
        QApplication app(argc, argv);
        environment().general = std::make_unique<TfmGeneral>();
        fmGeneral = environment().general.get();
        const int status = memoryRounds(std::atoi(argv[1] + kRounds.size()));
        fmGeneral = nullptr;
        environment().general.reset();
        return status;
    }
    // freed memory stays with the process (see above); 32 MiB is the largest block the heap can serve
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    QApplication app(argc, argv);
    environment().general = std::make_unique<TfmGeneral>(); // the catalogue and the image before any timing
    fmGeneral = environment().general.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fmGeneral = nullptr;
    environment().general.reset();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "peak memory: %ld MiB\n", usage.ru_maxrss / 1024); // beside the report, not in it
    return 0;
}
