/*
 * Checks TSerial over three kinds of line: a fake transport with scripted replies and failures, a
 * terminal line to the simulator, and a flood of bytes without end. Tests on the Serial fixture
 * talk to the port, then look at what the fake recorded and at the text of the log file.
 * Throughout, a read that times out gives 0, while a closed or lost line gives -1. Exchanges hold
 * the port's lock, and open() has to succeed before reopen() can.
 */
#include "device/Koserial.h"

#include "library/Kolog.h"
#include "support/FakeTransport.h"
#include "support/Files.h"
#include "tools/devsim/Simulator.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <unistd.h>

using verdolux::TCommTimeouts;
using verdolux::TSerial;

namespace {

// Two settings that differ only in speed, so a test can tell which of them the port has kept.
const char* const k19200 = "baud=19200 parity=N data=8 stop=1";
const char* const k9600 = "baud=9600 parity=N data=8 stop=1";

class Serial : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ctest runs each test in a process of its own, side by side
        logPath = ::testing::TempDir() + "koserial-" + std::to_string(::getpid()) + ".log";
        ko::logOpen(logPath.c_str());
        auto line = std::make_unique<test::FakeTransport>();
        // The plain pointer must be taken before the move, which leaves the unique_ptr empty. The
        // port then owns the fake, so this pointer is valid only until port.reset().
        fake = line.get();
        port = std::make_unique<TSerial>(std::move(line));
    }
    void TearDown() override
    {
        // The port goes while the log is still open, so that whatever it logs on closing has a
        // place to go.
        port.reset();
        ko::logClose();
        std::remove(logPath.c_str());
    }
    std::string log() const { return vltest::readFile(logPath); }
    // Searches the whole log since SetUp(), so a line from an earlier step of the test matches as
    // well.
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }

    std::string logPath;
    test::FakeTransport* fake = nullptr;
    std::unique_ptr<TSerial> port;
};

} // namespace

TEST_F(Serial, OpenStoresPortAndSettingsAndAFailedOpenKeepsThem)
{
    EXPECT_FALSE(port->reopen()); // nothing opened yet
    EXPECT_TRUE(port->open("/dev/ttyUSB0", k9600));
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(port->portPath(), "/dev/ttyUSB0");
    EXPECT_EQ(port->settings(), k9600);
    EXPECT_EQ(fake->settings(), k9600);
    EXPECT_EQ(fake->purges(), 1);

    fake->refuse("/dev/ttyUSB9", ENOENT);
    EXPECT_FALSE(port->open("/dev/ttyUSB9", k19200));
    EXPECT_FALSE(port->isOpen());
    EXPECT_TRUE(logged("TSerial::open(/dev/ttyUSB9) -> Error: 2\n"));
    // Path and settings are stored only after a successful open. The port is closed now, yet it
    // still names the last line that worked, which is what reopen() uses below.
    EXPECT_EQ(port->portPath(), "/dev/ttyUSB0");
    EXPECT_EQ(port->settings(), k9600);

    // settings the line refuses: closed again, no log line of its own
    EXPECT_FALSE(port->open("/dev/ttyUSB1", "baud=19200 parity=Q"));
    EXPECT_FALSE(port->isOpen());
    EXPECT_FALSE(logged("TSerial::open(/dev/ttyUSB1)"));
    EXPECT_EQ(port->portPath(), "/dev/ttyUSB0");

    EXPECT_TRUE(port->reopen());
    EXPECT_EQ(fake->path(), "/dev/ttyUSB0");
    EXPECT_EQ(fake->settings(), k9600);
}

TEST_F(Serial, APermissionFailureNamesTheGroupOfTheNode)
{
    // Only the refusal is faked. The group in the message comes from the real node, which is why
    // this path must exist on the machine.
    fake->refuse("/dev/null", EACCES); // a node that exists, owned by group root
    EXPECT_FALSE(port->open("/dev/null", k19200));
    std::string text = log();
    auto error = text.find("TSerial::open(/dev/null) -> Error: 13\n");
    ASSERT_NE(error, std::string::npos) << text;
    // The search starts at the error line, so the hint about the group has to come after it.
    EXPECT_NE(text.find("group root; the user must belong to group root\n", error), std::string::npos) << text;
}

TEST_F(Serial, ExchangesThroughTheLineWithThePortTimeouts)
{
    // Length 15 takes in the 14 characters and the closing zero byte of the literal, which is part
    // of the answer.
    fake->reply("WH", std::string("Verdolux-VL100", 15));
    ASSERT_TRUE(port->open("/dev/ttyUSB0", k19200));
    {
        // The guard calls the port's own lock() and unlock(), which write the two log lines
        // checked below. Those must be adjacent, so the exchange between them may log nothing.
        std::lock_guard guard(*port);
        port->purge();
        EXPECT_EQ(port->write("WH", 2), 2);
        EXPECT_EQ(port->inQueue(), 15);
        char b[32];
        EXPECT_EQ(port->read(b, 4), 4);
        EXPECT_EQ(std::string(b, 4), "Verd");
        EXPECT_EQ(fake->lastTotalMs(), 1040);
        EXPECT_EQ(fake->lastIntervalMs(), 500);
        // Of the 15 bytes 4 are gone, so a request for 32 returns the 11 that are left.
        EXPECT_EQ(port->read(b, 32), 11);
        EXPECT_EQ(port->read(b, 32), 0); // a time-out is no failure
    }
    EXPECT_EQ(fake->writes(), std::vector<std::string>{"WH"});
    // One purge came from open(), the other from the exchange.
    EXPECT_EQ(fake->purges(), 2);
    EXPECT_TRUE(logged("TSerial.lock\nTSerial.ulock\n"));

    port->setTimeouts(TCommTimeouts{50, 1, 20, 1, 20});
    ASSERT_TRUE(port->reopen());
    char b[8];
    port->read(b, 8);
    // The total time grows with the number of bytes asked for: 8 bytes at 1 ms each plus the
    // constant 20 give 28. The first value, 50, is the longest gap between bytes.
    EXPECT_EQ(fake->lastTotalMs(), 28);
    EXPECT_EQ(fake->lastIntervalMs(), 50);
}

TEST_F(Serial, ClosedOrHungUpPortsGiveMinusOne)
{
    char b[4];
    EXPECT_EQ(port->read(b, 1), -1);
    EXPECT_TRUE(logged("TSerialIO::read -> The handle is invalid\n"));
    EXPECT_EQ(port->write("WH", 2), -1);
    EXPECT_TRUE(logged("TSerialIO::write -> The handle is invalid\n"));
    EXPECT_EQ(port->inQueue(), -1);
    // A copy of the whole log, to show that close() and purge() on a closed port add nothing to
    // it.
    std::string before = log();
    port->close(); // nothing to close: no log line
    port->purge();
    EXPECT_EQ(log(), before);

    ASSERT_TRUE(port->open("/dev/ttyUSB0", k19200));
    // An open line with nothing waiting gives 0, which keeps it apart from the -1 of a closed or
    // lost one.
    EXPECT_EQ(port->inQueue(), 0);
    fake->hangUp();
    EXPECT_EQ(port->read(b, 1), -1);
    EXPECT_TRUE(logged("TSerialIO::read -> ReadFile -> error: 5\n"));
    EXPECT_EQ(port->write("WH", 2), -1);
    EXPECT_EQ(port->inQueue(), -1);
    EXPECT_TRUE(port->isOpen()); // the port stays as it was until closed
    port->close();
    EXPECT_FALSE(port->isOpen());
}

TEST_F(Serial, LockIsReentrantAndLogged)
{
    port->lock();
    port->lock();
    // One of two locks is released, so this thread still holds the port and the other thread has
    // to wait for the second unlock.
    port->unlock();
    bool taken = false;
    std::thread other([&] {
        port->lock();
        taken = true;
        port->unlock();
    });
    // Must come before join(): the other thread cannot finish while this one holds the lock.
    port->unlock();
    other.join();
    EXPECT_TRUE(taken);
    // the other thread may log its lock before this thread logs its last unlock
    EXPECT_TRUE(logged("TSerial.lock\nTSerial.lock\nTSerial.ulock\n"));
    auto count = [&](const std::string& line) {
        size_t n = 0;
        for (size_t at = log().find(line); at != std::string::npos; at = log().find(line, at + 1))
            ++n;
        return n;
    };
    // Two locks by this thread and one by the other. The count is taken after join(), when both
    // have finished logging.
    EXPECT_EQ(count("TSerial.lock\n"), 3u);
    EXPECT_EQ(count("TSerial.ulock\n"), 3u);
}

TEST_F(Serial, OnTheSimulatorIdentifiesReopensAndSeesTheDeviceGo)
{
    // Declared before the port, so the port is closed before the simulator goes away.
    verdolux::devsim::Simulator sim;
    TSerial serial;                   // over a termios line
    verdolux::TCommTimeouts generous; // every read ends with its byte
    generous.readConstant = 10000;
    serial.setTimeouts(generous);
    // Sends WH and collects the answer byte by byte up to its zero byte. A time-out or a failure
    // also ends the loop, and the shortened text then fails the comparison.
    auto identify = [&] {
        std::lock_guard guard(serial);
        serial.purge();
        EXPECT_EQ(serial.write("WH", 2), 2);
        std::string answer;
        char c;
        while (serial.read(&c, 1) == 1 && c != 0)
            answer += c;
        return answer;
    };
    ASSERT_TRUE(serial.open(sim.path().c_str(), k19200));
    EXPECT_EQ(identify(), "Verdolux-VL100");
    serial.close();
    ASSERT_TRUE(serial.reopen()); // the exclusive hold was released
    EXPECT_EQ(identify(), "Verdolux-VL100");

    sim.lose();
    char c;
    EXPECT_EQ(serial.read(&c, 1), -1);
    EXPECT_EQ(serial.inQueue(), -1);
}

// A line whose received bytes never end and come faster than any reader.
class Flood final : public ko::platform::Transport {
public:
    int open(const std::string&) override { return 0; }
    bool configure(const std::string&) override { return true; }
    void close() override {}
    bool isOpen() const override { return true; }
    // Fills the whole buffer at once and ignores both time limits, so a reader that waits for
    // silence or for a short read gets neither.
    int read(void* buffer, int count, int, int) override
    {
        std::memset(buffer, 'x', size_t(count));
        return count;
    }
    int write(const void*, int count, int) override { return count; }
    // Drops nothing: waiting() reports 4096 bytes before and after, so purging cannot bring the
    // line to rest.
    void purge() override {}
    int waiting() override { return 4096; }
    int waitInput(int) override { return 4096; }
};

// After a missed answer the device sends bytes without end, paced at the line speed or faster than the
// port reads them: the resynchronisation gives up within its bound (seven answers' time), and the
// exchange's writes are refused.
TEST(Resynchronisation, IntoAnAnswerWithoutEndEndsWithinItsBound)
{
    constexpr int kAnswerMs = 300;
    verdolux::devsim::Simulator sim;
    sim.inject("", verdolux::devsim::Fault::endless(), -1);
    struct Case {
        const char* name;
        std::unique_ptr<TSerial> port;
        std::string path;
    } cases[] = {{"paced", std::make_unique<TSerial>(), sim.path()},
                 {"unpaced", std::make_unique<TSerial>(std::make_unique<Flood>()), "flood"}};
    for (auto& c : cases) {
        ASSERT_TRUE(c.port->open(c.path.c_str(), k19200)) << c.name;
        c.port->expectIdentity("Verdolux-VL100");
        // Marks an answer as outstanding, with 300 ms as its time. This is what makes the purge()
        // below resynchronise, so it has to come first.
        c.port->answerMissed(kAnswerMs);
        const auto start = std::chrono::steady_clock::now();
        c.port->purge();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("resynchronisation into an endless answer, %s: %.0f ms\n", c.name, ms);
        // Seven answers of 300 ms are 2100 ms, and 500 ms of slack for a busy machine make the
        // limit 2600 ms.
        EXPECT_LT(ms, 7 * kAnswerMs + 500) << c.name;
        // Giving up does not clear the missed answer. It stays pending, and for that reason the
        // write below returns -1 although the port is open.
        EXPECT_TRUE(c.port->answerPending()) << c.name;
        EXPECT_EQ(c.port->write("ML", 2), -1) << c.name;
        sim.clearFaults();
    }
}
