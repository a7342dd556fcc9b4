// Parsing a memory image of mixed records with every closure assigned, the log going to a file. The
// reference in the same run is one pass that reads every byte of the image.
#include "records/Kovldata.h"

#include "library/Kolog.h"
#include "tools/devsim/ImageBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>

using verdolux::TVlData;
using verdolux::TVlDataEvent;

namespace {

// The image is 4,194,304 bytes at most: filling stops 1,024 bytes short of this, which leaves room
// for the round of records begun last.
constexpr int kImageSize = 4 << 20;

// One measurement after another, as a device stores them, until the image is full.
TVlData& image()
{
    // Built once, on the first call, and then shared by both benchmarks. They call this before
    // their timed loops, so the building is not measured.
    static TVlData data = [] {
        vltest::ImageBuilder b;
        const std::vector<unsigned char> program = {3, 1, 4, 2, 12, 0, 10, 1, 13, 1, 2, 0, 10, 0, 100, 0, 0};
        const std::vector<unsigned char> samples(200, 0x5A);
        const std::vector<unsigned char> raw8(8, 1);
        // The remainders keep each field of the date in range, and a day of at most 28 exists in
        // every month. Round 30, for example, is 3 July 2020, 06:30:30.
        for (int k = 0; b.length() < kImageSize - 1024; ++k) {
            b.time(vltest::packTime(2020, 1 + k % 12, 1 + k % 28, k % 24, k % 60, k % 60));
            b.fo(100, 10).ft(200, 20).qy(1, 2, 3, 4).fo32(5, 6).ft32(7, 8).qy32(1, 2, 3, 4);
            b.protocol("OJIP", program).block(8, samples).block(13, samples).fixed(130, raw8).fixed(131, {1, 2, 3, 4});
            b.pri(1, 2).ndvi(3, 4).n(1, 0x3F800000).led4(1, 2, 3, 4).gfp(-5);
            b.alai(21, 1, 2, 45, 500).alai(22, 0, 0, 45, 900).bwi(1, 2, 3, 4).od(32, 1, 2, 3).od(33, 4, 5, 6);
            b.sensor(48, 21.5f).sensor(49, 3.3f).par(300).par(65, 1, 2, 300).par(66, 1, 2, 600);
            b.gps(14, 5, 5025, true, 49, 50, 0, false)
                .light(2, 668, 50, 1000)
                .fixed(140, std::vector<unsigned char>(16, 2));
        }
        return TVlData(b.bytes);
    }();
    return data;
}

// every closure assigned, each doing the least a consumer does: take its arguments
TVlDataEvent allClosures(long& sink)
{
    TVlDataEvent e;
    e.onBegin = [&sink] { ++sink; };
    e.onTime = [&sink](const verdolux::TVerdoTime* t) { sink += *t; };
    // One lambda serves all four closures. It holds sink by reference, so they add to the same
    // total, and sink must outlive the returned events.
    e.onFo = e.onFt = e.onPRI = e.onNDVI = [&sink](int a, int b) { sink += a + b; };
    e.onQY = e.on4Led = [&sink](int a, int b, int c, int d) { sink += a + b + c + d; };
    // Copies the closure assigned just above, so it has to stay after that line; onPAR depends on
    // onOD in the same way.
    e.onBWI = e.onQY;
    e.onProtocol = [&sink](verdolux::TProtocol* p) { sink += p->size(); };
    // Reads the first byte without checking n, so a data block must not be empty. The shortest one
    // put into the image has 4 bytes.
    e.onData = [&sink](int id, const unsigned char* b, int n) { sink += id + n + b[0]; };
    e.onOD = [&sink](int id, int a, int b, int c) { sink += id + a + b + c; };
    e.onPAR = e.onOD;
    e.onN = [&sink](int id, int v) { sink += id + v; };
    e.onFloat = [&sink](int id, float v) { sink += id + static_cast<long>(v); };
    e.onALAI = [&sink](int id, int a, int b, int c, int v) { sink += id + a + b + c + v; };
    e.onGPS = [&sink](const verdolux::TCoordinate* lon, const verdolux::TCoordinate* lat) {
        sink += lon->degrees + lat->degrees;
    };
    e.onLight = [&sink](unsigned char t, std::uint16_t w, unsigned char p, int i) { sink += t + w + p + i; };
    e.onEnd = [&sink] { ++sink; };
    return e;
}

// Keeps a log open on a temporary file for as long as the object lives.
struct LogFile {
    LogFile()
    {
        char name[] = "/tmp/vl-bench-log-XXXXXX";
        int fd = mkstemp(name);
        // mkstemp leaves the new file open. Only its name is needed, since logOpen is given the
        // path.
        if (fd >= 0)
            ::close(fd);
        path = name;
        ko::logOpen(path.c_str());
    }
    ~LogFile()
    {
        // The log is closed before its file is removed.
        ko::logClose();
        std::remove(path.c_str());
    }
    std::string path;
};

void readEveryByte(benchmark::State& state)
{
    TVlData& data = image();
    for (auto _ : state) {
        unsigned long sum = 0;
        for (std::uint8_t b : data.data)
            sum += b;
        // Without a use of the sum, the compiler could drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * data.length());
}

void parseImage(benchmark::State& state)
{
    TVlData& data = image();
    // Stays in scope through the timed loop, so the cost of logging counts as part of parsing.
    LogFile log;
    long sink = 0;
    TVlDataEvent e = allClosures(sink);
    for (auto _ : state)
        data.parseData(e);
    benchmark::DoNotOptimize(sink);
    // The same byte count as in the reference, so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() * data.length());
}

} // namespace

BENCHMARK(readEveryByte)->Unit(benchmark::kMillisecond);
BENCHMARK(parseImage)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
