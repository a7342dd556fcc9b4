/*
 * Checks the serial line against a pseudo-terminal, so no hardware is needed. The test holds the
 * master as the far end, while the line opens the slave by its path. Settings are parsed and
 * applied first, then come exclusive opening, timed reads, purging and a hang-up. Bytes cross
 * between the two ends with a delay, so the helpers wait with a deadline instead of expecting them
 * at once.
 */
#include "platform/SerialLine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

using ko::platform::parseLineSettings;
using ko::platform::SerialLine;
using Clock = std::chrono::steady_clock;

namespace {

// A pty pair: the test plays the far end on the master, the line under test opens the slave.
class Pty : public ::testing::Test {
protected:
    // The slave can be opened only after grantpt and unlockpt, so both come before its name is
    // taken. If a step fails, the master keeps its value and TearDown still copes.
    void SetUp() override
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        char name[128];
        ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
        path = name;
    }
    void TearDown() override
    {
        if (master >= 0)
            ::close(master);
    }
    std::string readMaster(size_t n)
    {
        std::string out;
        auto end = Clock::now() + std::chrono::seconds(5);
        while (out.size() < n && Clock::now() < end) {
            char b[256];
            // Asks for no more than is still missing, so bytes past n stay queued for a later
            // call.
            ssize_t k = ::read(master, b, std::min(sizeof b, n - out.size()));
            if (k > 0)
                out.append(b, size_t(k));
        }
        return out;
    }
    void writeMaster(const std::string& bytes)
    {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // bytes written on the master reach the slave's queue shortly after
    bool waitQueued(SerialLine& line, int n)
    {
        // A line that fails gives -1, which also counts as too few, so the loop runs to the
        // deadline and the result is false. The final comparison is exact and rejects extra bytes
        // too.
        auto end = Clock::now() + std::chrono::seconds(5);
        while (line.waiting() < n && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return line.waiting() == n;
    }

    int master = -1;
    std::string path;
};

// Uses the steady clock, so a change of the system time cannot disturb the limits. Part
// milliseconds are dropped.
long msSince(Clock::time_point t)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

} // namespace

TEST(LineSettings, ParsesTheDeviceTextsAndRefusesWhatTheLineCannotDo)
{
    auto s = parseLineSettings("baud=19200 parity=N data=8 stop=1");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->baud, 19200);
    EXPECT_EQ(s->speed, speed_t(B19200));
    EXPECT_EQ(s->parity, 'N');
    EXPECT_EQ(s->dataBits, 8);
    EXPECT_EQ(s->stopBits, 1);

    // Order, letter case and doubled blanks do not matter, and the parity letter comes back in
    // upper case.
    auto t = parseLineSettings("STOP=2  Data=7 parity=e BAUD=9600");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->speed, speed_t(B9600));
    EXPECT_EQ(t->parity, 'E');
    EXPECT_EQ(t->dataBits, 7);
    EXPECT_EQ(t->stopBits, 2);

    // The baud rate is required and must be one the line knows; unknown keys, a key without a
    // value and trailing text such as "19k2" refuse the whole setting.
    for (const char* bad : {"", "parity=N data=8 stop=1", "baud=12345", "baud=19k2", "baud=19200 flow=x",
                            "baud=19200 parity=X", "baud=19200 data=9", "baud=19200 data=4", "baud=19200 stop=3",
                            "baud=19200 stop=1.5", "baud=19200 parity", "baud=-9600"})
        EXPECT_FALSE(parseLineSettings(bad)) << bad;
}

TEST_F(Pty, ConfiguresRaw8N1WithoutFlowControlAndRestoresOnClose)
{
    termios before{};
    // Terminal settings belong to the device and not to one descriptor, so this second descriptor
    // sees what the line changes and later what it restores.
    int probe = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(probe, 0);
    ASSERT_EQ(::tcgetattr(probe, &before), 0);

    SerialLine line;
    ASSERT_EQ(line.open(path), 0);
    ASSERT_TRUE(line.configure("baud=19200 parity=N data=8 stop=1"));
    termios t{};
    ASSERT_EQ(::tcgetattr(probe, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B19200));
    EXPECT_EQ(::cfgetispeed(&t), speed_t(B19200));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_FALSE(line.configure("baud=19200 handshake=on"));

    line.close();
    termios after{};
    ASSERT_EQ(::tcgetattr(probe, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
    ::close(probe);
}

TEST_F(Pty, OpensExclusivelyAndReleasesOnClose)
{
    SerialLine first, second;
    ASSERT_EQ(first.open(path), 0);
    int excl = 0;
    int probe = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    ASSERT_EQ(::ioctl(probe, TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 1);
    // The error number is the return value itself, with 0 for success.
    EXPECT_EQ(second.open(path), EBUSY);
    EXPECT_FALSE(second.isOpen());

    // The probe keeps the terminal open, so an exclusive flag that close() did not clear would
    // still read 1 here.
    first.close();
    ASSERT_EQ(::ioctl(probe, TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 0);
    EXPECT_EQ(second.open(path), 0);
    // opening again closes first and succeeds
    EXPECT_EQ(second.open(path), 0);
    ::close(probe);
}

TEST(SerialLineErrors, MissingPortsAndNonTerminalsFailToOpenAndClosedLinesGiveMinusOne)
{
    SerialLine line;
    EXPECT_EQ(line.open("/dev/no-such-port"), ENOENT);
    // /dev/null can be opened but is no terminal, so the line has to notice this after the open
    // and end up closed.
    EXPECT_EQ(line.open("/dev/null"), ENOTTY);
    EXPECT_FALSE(line.isOpen());
    char b[4];
    EXPECT_EQ(line.read(b, 4, 10, 0), -1);
    EXPECT_EQ(line.write("WH", 2, 10), -1);
    EXPECT_EQ(line.waiting(), -1);
    EXPECT_FALSE(line.configure("baud=19200"));
    // Neither call returns anything; the point is that both may be made on a line that never
    // opened.
    line.purge();
    line.close();
}

TEST_F(Pty, ReadsUntilTheDeadlineOrTheCountAcrossPartialArrivals)
{
    SerialLine line;
    ASSERT_EQ(line.open(path), 0);
    ASSERT_TRUE(line.configure("baud=115200"));
    char b[16];

    auto t0 = Clock::now();
    // The third argument is the total time and the fourth the longest gap between bytes, both in
    // milliseconds. Here the 60 run out before the 500.
    EXPECT_EQ(line.read(b, 1, 60, 500), 0); // a time-out is no failure
    EXPECT_GE(msSince(t0), 60);

    writeMaster("abc");
    t0 = Clock::now();
    EXPECT_EQ(line.read(b, 10, 60000, 50), 3); // the interval ends it long before the total
    // The upper limit is loose so that a busy machine passes, yet it is half the total time, so
    // waiting out the full 60 seconds would fail.
    EXPECT_LT(msSince(t0), 30000);
    EXPECT_EQ(std::string(b, 3), "abc");

    // Five single bytes about 5 ms apart have to be gathered by one read, which returns once the
    // count is reached.
    std::thread slow([&] {
        for (char c : std::string("12345")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::write(master, &c, 1);
        }
    });
    EXPECT_EQ(line.read(b, 5, 60000, 5000), 5);
    slow.join();
    EXPECT_EQ(std::string(b, 5), "12345");
}

TEST_F(Pty, WritesAndPurgesOnlyTheInputSide)
{
    SerialLine line;
    ASSERT_EQ(line.open(path), 0);
    ASSERT_TRUE(line.configure("baud=19200 parity=N data=8 stop=1"));
    EXPECT_EQ(line.waiting(), 0);

    writeMaster("junk");
    // The bytes must have arrived before the purge; otherwise they could come in after it and the
    // queue would not be empty.
    ASSERT_TRUE(waitQueued(line, 4));
    EXPECT_EQ(line.write("OK", 2, 1000), 2);
    line.purge();
    EXPECT_EQ(line.waiting(), 0);
    EXPECT_EQ(readMaster(2), "OK"); // the answer written before the purge still reaches the far end
}

TEST_F(Pty, AHangUpGivesMinusOneNotAnEmptyRead)
{
    SerialLine line;
    ASSERT_EQ(line.open(path), 0);
    ASSERT_TRUE(line.configure("baud=19200"));
    ::close(master);
    // Marks the master as gone so that TearDown does not close the same number twice.
    master = -1;
    char b[4];
    auto t0 = Clock::now();
    // A quiet line gives 0 and a lost one -1, so a caller can tell when waiting longer is
    // pointless.
    EXPECT_EQ(line.read(b, 4, 60000, 500), -1);
    EXPECT_LT(msSince(t0), 30000);
    EXPECT_EQ(line.waiting(), -1);
    EXPECT_EQ(line.write("WH", 2, 1000), -1);
    line.close();
    EXPECT_FALSE(line.isOpen());
}
