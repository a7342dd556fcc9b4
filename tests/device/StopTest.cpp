// A thread's stop and the program's end cut every kind of wait for the device on the port at once: the
// time from the cut to the end of the wait, against a device that keeps the wait going for 20 s.
#include "device/Kovldevice.h"

#include "LinkFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

using namespace linktest;
using verdolux::TSerial;
using verdolux::devsim::Config;
using verdolux::devsim::Fault;
using verdolux::devsim::Simulator;

namespace {

constexpr auto kLong = 20s;

struct Wait {
    const char* name;
    const char* silent;                                                   // the command whose answer does not come
    std::function<void(TSerial&, verdolux::TVerdolux&, ko::TEvent&)> run; // the wait, on a thread of its own
    bool byTheEnd = false; // cut by the program's end rather than by a thread's stop
};

std::vector<Wait> waits()
{
    return {
        {"a read", "WH",
         [](TSerial& p, verdolux::TVerdolux&, ko::TEvent&) {
             char buffer[16];
             p.write("WH", 2);
             p.read(buffer, sizeof buffer);
         }},
        {"a wait for input", "WH",
         [](TSerial& p, verdolux::TVerdolux&, ko::TEvent&) {
             p.write("WH", 2);
             p.waitInput(int(std::chrono::milliseconds(kLong).count()));
         }},
        {"a text answer's first byte", "WH",
         [](TSerial& p, verdolux::TVerdolux&, ko::TEvent& never) {
             p.write("WH", 2);
             verdolux::readTextAnswer(p, int(std::chrono::milliseconds(kLong).count()), 5, never);
         }},
        {"a text answer that trickles", "",
         [](TSerial& p, verdolux::TVerdolux&, ko::TEvent& never) {
             p.write("WH", 2);
             verdolux::readTextAnswer(p, 1000, 5, never);
         }},
        {"an erase's status", "ME", [](TSerial&, verdolux::TVerdolux& d, ko::TEvent&) { d.memoryErase(); }},
        {"a purge after a missed answer", "WH",
         [](TSerial& p, verdolux::TVerdolux&, ko::TEvent&) {
             p.answerMissed(int(std::chrono::milliseconds(kLong).count()));
             p.purge();
         }},
        // "WH" and "VE" answered at once, then the quiet is waited for
        {"the quiet behind a resynchronisation's own answers", "ME",
         [](TSerial& p, verdolux::TVerdolux&, ko::TEvent&) {
             p.answerMissed(int(std::chrono::milliseconds(kLong).count()));
             p.purge();
         }},
        {"a memory block", "MR", [](TSerial&, verdolux::TVerdolux& d, ko::TEvent&) { d.download(nullptr); }},
        {"a memory block, at the program's end", "MR",
         [](TSerial&, verdolux::TVerdolux& d, ko::TEvent&) { d.download(nullptr); }, true},
    };
}

class StopCut : public LinkTest, public ::testing::WithParamInterface<Wait> {};

void PrintTo(const Wait& wait, std::ostream* out) { *out << wait.name; }

} // namespace

TEST_P(StopCut, EndsTheWaitAtOnce)
{
    const Wait& wait = GetParam();
    Config config;
    config.image = timeImage(600);
    Simulator sim(config);
    TSerial port;
    verdolux::TCommTimeouts timeouts;
    timeouts.readConstant = int(std::chrono::milliseconds(kLong).count());
    timeouts.readInterval = int(std::chrono::milliseconds(kLong).count());
    port.setTimeouts(timeouts);
    ASSERT_TRUE(port.open(sim.path().c_str(), "baud=19200 parity=N data=8 stop=1"));
    verdolux::TDeviceTimings t;
    t.timeOut = 20;
    t.bytePolls = 200; // 20 s before a block's first byte
    verdolux::TVerdolux device(&port, "Verdolux-VL100", "1.3.1.6", t);
    ASSERT_EQ(device.memLast(), 600);
    if (*wait.silent)
        sim.inject(wait.silent, Fault::silence(), -1);
    else
        sim.inject("", Fault::stall(3, kLong), -1); // three bytes of each answer, then nothing for long

    ko::TEvent never;
    std::atomic<bool> done{false};
    std::chrono::steady_clock::time_point ended;
    std::thread worker([&] {
        std::lock_guard lock(port);
        wait.run(port, device, never);
        ended = std::chrono::steady_clock::now();
        done = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(done) << "the wait had ended before the cut";
    const auto cut = std::chrono::steady_clock::now();
    {
        std::optional<TSerial::TStop> stop;
        if (wait.byTheEnd)
            port.setWaitsEnded(true);
        else
            stop.emplace(port);
        worker.join();
    }
    const double ms = std::chrono::duration<double, std::milli>(ended - cut).count();
    std::printf("stop to the end of %s: %.3f ms\n", wait.name, ms);
    EXPECT_LT(ms, 500) << "goal: about 50 ms";
    port.setWaitsEnded(false);
}

INSTANTIATE_TEST_SUITE_P(Waits, StopCut, ::testing::ValuesIn(waits()), [](const ::testing::TestParamInfo<Wait>& i) {
    std::string name;
    for (const char* c = i.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
});
