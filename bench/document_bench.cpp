// Opening a document of 1,000 protocol runs of 500 points (a ten-formula catalogue entry), Single off
// and on, against the model's share of the same work (parse and compute without a window); and
// repainting a chart of 500,000 points against one of 5,000. Run offscreen; peak memory at the end.
#include "app/Wsgeneral.h"
#include "app/Wsverdoluxform16.h"
#include "dataset/koLuxData.h"
#include "device/Kovldata.h"
#include "device/Kovlrecord.h"
#include "formula/Koformulalist.h"
#include "library/Kolog.h"
#include "tests/support/ImageBuilder.h"
#include "ui/ChartView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace verdolux;
namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

constexpr int kDatasets = 1000;
constexpr int kPoints = 500;

// a sampling run of count points, 10 us apart
Bytes program(int count)
{
    return {3, 1, 12, 0, 10, 1, 13, 0, 0, 0, 10, Bytes::value_type(count >> 8), Bytes::value_type(count), 0, 0};
}

Bytes samples(int count)
{
    Bytes b;
    for (int i = 0; i < count; ++i) {
        const int v = 500 + (i * 37) % 3000;
        b.push_back(static_cast<unsigned char>(v >> 8));
        b.push_back(static_cast<unsigned char>(v));
    }
    return b;
}

struct Environment {
    Environment()
    {
        base = fs::temp_directory_path() / ("vl-document-bench-" + std::to_string(::getpid()));
        fs::create_directories(base / "config");
        fs::create_directories(base / "protocols");
        const Bytes p = program(kPoints);
        std::ofstream(base / "protocols/run.pbin", std::ios::binary)
            .write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
        std::ofstream(base / "protocols/run.xml")
            << "<NUMERIX><G type='none'>"
               "<FORMULA var='Fo' term='F{21}' accuracy='0'/>"
               "<FORMULA var='Fm' term='max(F)'/>"
               "<FORMULA var='Fv' term='Fm-Fo'/>"
               "<FORMULA var='Fv/Fm' term='Fv/Fm' accuracy='3'/>"
               "<FORMULA var='Area' term='integral(F, 1, 5000)'/>"
               "<FORMULA var='Mean' term='average(F, 1, 5000)'/>"
               "<FORMULA var='F1ms' term='F{1 ms}'/>"
               "<FORMULA var='F2ms' term='F{2 ms}'/>"
               "<FORMULA var='Ratio' term='F2ms/F1ms' visible='false'/>"
               "<FORMULA var='Twice' term='Mean*2+Fo' accuracy='1'/>"
               "</G></NUMERIX>";
        std::ofstream(base / "config/protocols.xml")
            << "<?xml version='1.0'?><PROTOCOLS><P numerix='run.xml' binary='run.pbin' name='Run'/></PROTOCOLS>";
        TFormulaList::instance()->load((base / "config/protocols.xml").c_str());
        ko::logOpen((base / "log.txt").c_str());
        vltest::ImageBuilder b;
        const Bytes s = samples(kPoints);
        for (int i = 0; i < kDatasets; ++i)
            b.time(2024, 1 + i % 12, 1 + i % 28, i % 24, i / 24 % 60, i % 60).protocol("Run", program(kPoints)).block(8, s);
        image = b;
    }
    ~Environment()
    {
        ko::logClose();
        fs::remove_all(base);
    }
    ko::Ref<TVlData> record() const
    {
        return ko::Ref<TVlData>(new TVerdoluxRecord16(image.release(), image.length(), nullptr));
    }
    fs::path base;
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
        std::vector<TLuxDataset*> datasets;
        TLuxDataset* current = nullptr;
        TPData* protocol = nullptr;
        auto commit = [&] {
            if (!current)
                return;
            datasets.push_back(current);
            TComputeEvent event;
            event.dataset = current;
            event.onCurve = [](TLuxDataset*, const std::vector<int>& t, const std::vector<int>&) {
                benchmark::DoNotOptimize(t.data());
            };
            current->compute(event);
            current = nullptr;
        };
        TVlDataEvent e;
        e.onTime = [&](const TVerdoTime* t) {
            commit();
            current = new TLuxDataset(t, new TDescription(record.get(), int(datasets.size())));
        };
        e.onProtocol = [&](TProtocol* p) {
            protocol = new TPData(*p);
            current->add(protocol);
        };
        e.onData = [&](int id, const unsigned char* bytes, int n) { protocol->addData(id, bytes, n); };
        e.onEnd = commit;
        record->parseData(e);
        for (TLuxDataset* d : datasets)
            d->release();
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
        benchmark::DoNotOptimize(form.datasetList().data());
    }
}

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

} // namespace

BENCHMARK(modelShare)->Unit(benchmark::kMillisecond);
BENCHMARK(openDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(repaintChart)->Args({5000, 0})->Args({500000, 0})->Args({5000, 1})->Args({500000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(firstPaint)->Arg(5000)->Arg(500000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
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
    std::printf("peak memory: %ld MiB\n", usage.ru_maxrss / 1024);
    return 0;
}
