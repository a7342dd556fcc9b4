#include "tools/devsim/DemoImage.h"

#include "tools/devsim/ImageBuilder.h"

namespace verdolux::devsim {

namespace {

// sampling runs of the OJIP program: interval in microseconds, number of samples
struct Phase {
    unsigned interval, count;
};
constexpr Phase kPhases[] = {{10, 100}, {100, 90}, {1000, 90}, {10000, 90}};

// A two-step rise from fo: the J step near 1.5 ms, the P step near 40 ms (12-bit readings).
unsigned fluorescence(long long t, unsigned fo, unsigned j, unsigned p)
{
    return unsigned(fo + j * t / (t + 1500) + p * t / (t + 40000));
}

void ojip(vltest::ImageBuilder& b, int minute, unsigned fo, unsigned j, unsigned p)
{
    std::vector<unsigned char> program;
    for (const Phase& phase : kPhases) {
        const unsigned char run[] = {13,
                                     1,
                                     0,
                                     static_cast<unsigned char>(phase.interval >> 8),
                                     static_cast<unsigned char>(phase.interval),
                                     static_cast<unsigned char>(phase.count >> 8),
                                     static_cast<unsigned char>(phase.count),
                                     0,
                                     0};
        program.insert(program.end(), std::begin(run), std::end(run));
    }
    b.time(2026, 6, 15, 10, minute, 0).protocol("OJIP", program);
    // one 12-bit block per run: its samples, then the four bytes the reader skips after a run
    long long t = 1;
    for (const Phase& phase : kPhases) {
        std::vector<unsigned char> block;
        t += phase.interval;
        for (unsigned i = 0; i < phase.count; ++i, t += phase.interval) {
            const unsigned v = fluorescence(t, fo, j, p);
            block.push_back(static_cast<unsigned char>(v >> 8));
            block.push_back(static_cast<unsigned char>(v));
        }
        block.insert(block.end(), 4, 0);
        t += 300;
        b.block(8, block);
    }
}

} // namespace

Bytes demoImage()
{
    vltest::ImageBuilder b;
    for (unsigned m = 0; m < 3; ++m)
        b.time(2026, 6, 15, 10, int(15 + m), 0)
            .fo(812 + 10 * m, 40)
            .ft(1034 + 7 * m, 41)
            .qy(805 + 9 * m, 39, 2350 - 20 * m, 42);
    ojip(b, 20, 420, 900, 1300);
    ojip(b, 22, 450, 820, 1150);
    return Bytes(b.bytes.begin(), b.bytes.end());
}

} // namespace verdolux::devsim
