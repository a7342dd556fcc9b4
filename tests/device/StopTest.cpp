// A thread's stop cuts every kind of wait for the device of that thread at once, and the program's end
// those of every thread: the time from the cut to the end of the wait, against a device that keeps the
// wait going for 20 s. Another thread's wait on the same port goes on through a stop.
#include "device/Kovldevice.h"

#include "LinkFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <stdlib.h>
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
    ko::platform::StopToken stop;
    std::thread worker([&] {
        const ko::platform::StopToken::Scope holding(stop);
        std::lock_guard lock(port);
        wait.run(port, device, never);
        ended = std::chrono::steady_clock::now();
        done = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(done) << "the wait had ended before the cut";
    const auto cut = std::chrono::steady_clock::now();
    if (wait.byTheEnd)
        port.setWaitsEnded(true);
    else
        stop.stop();
    worker.join();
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

// The stopped thread waits for the port's lock while another thread waits for a late answer on the same
// port: the stop ends the stopped thread's exchange only, and the other reads its whole answer.
TEST_F(LinkTest, AThreadsStopLeavesAnotherThreadsWaitOnThePort)
{
    struct Case {
        const char* name;
        std::function<bool(TSerial&)> run; // the other thread's exchange under the lock; true when answered
    } cases[] = {
        {"a text answer",
         [](TSerial& p) {
             ko::TEvent never;
             p.purge();
             return p.write("WH", 2) == 2 && verdolux::readTextAnswer(p, 5000, 5, never).complete;
         }},
        {"a resynchronisation",
         [](TSerial& p) {
             p.answerMissed(1000);
             p.purge();
             return !p.answerPending();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Simulator sim;
        sim.inject("", Fault::stall(0, 600ms), -1); // every answer comes 0.6 s late
        TSerial port;
        port.setTimeouts(fastPort());
        ASSERT_TRUE(port.open(sim.path().c_str(), "baud=19200 parity=N data=8 stop=1"));
        std::atomic<bool> answered{false};
        std::thread other([&] {
            std::lock_guard lock(port);
            answered = c.run(port);
        });
        ASSERT_TRUE(sim.waitReceived(1, 5s));
        ko::platform::StopToken stop;
        std::atomic<bool> stoppedAnswered{true};
        std::thread stopped([&] {
            const ko::platform::StopToken::Scope holding(stop);
            std::lock_guard lock(port);
            ko::TEvent never;
            port.purge();
            stoppedAnswered = port.write("WH", 2) == 2 && verdolux::readTextAnswer(port, 5000, 5, never).complete;
        });
        stop.stop();
        stopped.join();
        other.join();
        EXPECT_TRUE(answered) << "the other thread's wait was cut";
        EXPECT_FALSE(stoppedAnswered) << "the stopped thread's exchange went on";
    }
}

// A write that waits for room on a line whose far end reads nothing ends at its thread's stop, with the
// bytes the line took.
TEST_F(LinkTest, AWriteWaitingForRoomEndsAtItsThreadsStop)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    TSerial port;
    verdolux::TCommTimeouts timeouts;
    timeouts.writeConstant = int(std::chrono::milliseconds(kLong).count());
    timeouts.writeMultiplier = 0;
    port.setTimeouts(timeouts);
    ASSERT_TRUE(port.open(::ptsname(master), "baud=19200 parity=N data=8 stop=1"));
    const std::vector<char> bytes(1 << 20, 'x'); // more than the line holds
    ko::platform::StopToken stop;
    std::atomic<int> written{-2};
    std::thread worker([&] {
        const ko::platform::StopToken::Scope holding(stop);
        std::lock_guard lock(port);
        written = port.write(bytes.data(), int(bytes.size()));
    });
    // begun before the stop or not, the write waits for room that never comes: only the stop ends it
    const auto cut = std::chrono::steady_clock::now();
    stop.stop();
    worker.join();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cut).count();
    std::printf("stop to the end of a write's wait for room: %.3f ms\n", ms);
    EXPECT_LT(ms, 500) << "goal: about 50 ms";
    EXPECT_GT(written, 0);
    EXPECT_LT(written, int(bytes.size()));
    port.close();
    ::close(master);
}
