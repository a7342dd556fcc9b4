#include "device/Koserialdevice.h"
#include "device/Onlineform.h"

#include "LinkFixture.h"
#include "library/IniRegistry.h"
#include "support/TestPoster.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace linktest;
using ko::platform::FixedPortLister;
using ko::platform::IniRegistry;
using verdolux::TSerial;
using verdolux::TSerialDevice;
using verdolux::devsim::Config;
using verdolux::devsim::Simulator;

namespace {

class Discovery : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        ko::initSynchronize();
        settings = folder / "settings.ini";
        port.setTimeouts(fastPort());
    }
    void TearDown() override
    {
        discovery.reset();
        ko::doneSynchronize();
        LinkTest::TearDown();
    }
    void remember(const std::string& path)
    {
        IniRegistry(IniRegistry::kKey, settings).writeString("Config", "Port", path);
    }
    std::string setting(const char* name) const
    {
        return IniRegistry(IniRegistry::kKey, settings).readString("Config", name, "");
    }

    void start(std::vector<std::string> listed = {})
    {
        discovery =
            std::make_unique<TSerialDevice>(std::make_unique<FixedPortLister>(std::move(listed)), settings, timings);
        discovery->setSerial(&port);
        discovery->onState = [this](verdolux::TReport code) { reports.push_back(int(code)); };
        discovery->search();
    }
    bool reported(verdolux::TReport code)
    {
        return serveUntil([&] { return std::find(reports.begin(), reports.end(), int(code)) != reports.end(); });
    }
    int reportsOf(verdolux::TReport code) const { return int(std::count(reports.begin(), reports.end(), int(code))); }

    std::string settings;
    TSerial port;
    std::unique_ptr<TSerialDevice> discovery;
    std::vector<int> reports;
};

} // namespace

TEST_F(Discovery, FindsTheDeviceOnTheRememberedPortAndRemembersWhatWorked)
{
    struct Case {
        int baud;
        std::vector<int> reports;
        const char* mode;
    } cases[] = {{19200, {2, 3, 1}, k19200}, {9600, {2, 3, 3, 1}, k9600}};
    for (const auto& c : cases) {
        Config config;
        config.baud = c.baud;
        config.image = timeImage(600);
        Simulator sim(config);
        remember(sim.path());
        reports.clear();
        start();
        ASSERT_TRUE(reported(TSerialDevice::kFound)) << c.baud;
        EXPECT_EQ(std::vector<int>(reports.begin(), reports.begin() + long(c.reports.size())), c.reports);
        EXPECT_EQ(setting("Port"), sim.path());
        EXPECT_EQ(setting("Mode"), c.mode);
        EXPECT_EQ(discovery->portPath(), sim.path());
        auto* device = discovery->device();
        EXPECT_EQ(device->className(), "TVerdolux");
        EXPECT_EQ(device->identity, "Verdolux-VL100");
        EXPECT_EQ(device->version, "1.3.1.6");
        EXPECT_EQ(device->memLast(), 600);
        EXPECT_TRUE(logged("id:Verdolux\n"));
        EXPECT_TRUE(logged("VE: 1.3.1.6\n"));
        discovery.reset();
    }
}

TEST_F(Discovery, FindsTheDeviceOnTheThirdListedPort)
{
    Simulator sim;
    remember(folder / "gone");
    start({folder / "ttyUSB0", folder / "ttyUSB1", sim.path()});
    ASSERT_TRUE(reported(TSerialDevice::kFound));
    EXPECT_EQ(discovery->portPath(), sim.path());
    // the remembered port twice and two listed ports, each at both speeds, then the first try on the third
    EXPECT_EQ(reportsOf(TSerialDevice::kTrying), 9);
    EXPECT_EQ(setting("Port"), sim.path());
}

TEST_F(Discovery, AnUnknownFamilyOrNoAnswerEndsTheScanWithoutADevice)
{
    Config config;
    config.identity = "Lumetra-X2";
    Simulator other(config);
    Simulator silent;
    silent.inject("", verdolux::devsim::Fault::silence(), -1);
    remember(other.path());
    start({silent.path()});
    ASSERT_TRUE(reported(TSerialDevice::kIdle));
    EXPECT_EQ(reports.front(), int(TSerialDevice::kLost));
    EXPECT_EQ(reportsOf(TSerialDevice::kTrying), 6);
    EXPECT_EQ(reportsOf(TSerialDevice::kFound), 0);
    EXPECT_EQ(discovery->device()->identity, "");
    EXPECT_EQ(discovery->portPath(), silent.path()); // the last port tried
    EXPECT_TRUE(logged("id:Lumetra\n"));
    EXPECT_EQ(setting("Mode"), "");
}

TEST_F(Discovery, EndlessAnswersAreNoAnswer)
{
    Simulator noisy;
    noisy.inject("WH", verdolux::devsim::Fault::endless(), -1);
    remember(noisy.path());
    start();
    ASSERT_TRUE(reported(TSerialDevice::kIdle));
    EXPECT_EQ(reportsOf(TSerialDevice::kFound), 0);
    noisy.clearFaults();
}

TEST_F(Discovery, MonitorReportsBusyOnceThenPresentThenLost)
{
    Simulator sim;
    remember(sim.path());
    start();
    ASSERT_TRUE(reported(TSerialDevice::kFound));
    ASSERT_TRUE(reported(TSerialDevice::kIdle)); // a presence check found it

    sim.setBusy(true);
    ASSERT_TRUE(reported(TSerialDevice::kBusy));
    EXPECT_TRUE(discovery->device()->busy);
    int checks = int(sim.received().size());
    ASSERT_TRUE(serveUntil([&] { return int(sim.received().size()) >= checks + 3; }));
    EXPECT_EQ(reportsOf(TSerialDevice::kBusy), 1);

    reports.clear();
    sim.setBusy(false);
    ASSERT_TRUE(reported(TSerialDevice::kIdle));
    EXPECT_FALSE(discovery->device()->busy);

    sim.lose();
    ASSERT_TRUE(reported(TSerialDevice::kLost));
    EXPECT_EQ(discovery->device()->className(), "TVlDevice");
    EXPECT_EQ(discovery->device()->identity, "");
    EXPECT_EQ(reportsOf(TSerialDevice::kLost), 1);
}

TEST_F(Discovery, FourStrangeAnswersAreNoLoss)
{
    Simulator sim;
    remember(sim.path());
    start();
    ASSERT_TRUE(reported(TSerialDevice::kFound));
    discovery->stopMonitor();
    sim.clearReceived();
    sim.inject("WH", verdolux::devsim::Fault::reply(std::string("Verdolux-VL999\0", 15)), 4);
    reports.clear();
    discovery->startMonitor();
    ASSERT_TRUE(serveUntil([&] { return reportsOf(TSerialDevice::kIdle) >= 2; }));
    EXPECT_EQ(reportsOf(TSerialDevice::kLost), 0);
    EXPECT_GE(count(sim, "WH"), 5);
}

TEST_F(Discovery, ADeviceFoundBusyIsKnownByItsFirstNormalAnswer)
{
    Config config;
    config.busy = true;
    Simulator sim(config);
    remember(sim.path());
    start();
    ASSERT_TRUE(reported(TSerialDevice::kFound));
    EXPECT_EQ(discovery->device()->identity, "Verdolux-Busy");
    EXPECT_TRUE(discovery->device()->busy);
    sim.setBusy(false);
    reports.clear();
    ASSERT_TRUE(serveUntil([&] { return reportsOf(TSerialDevice::kIdle) >= 6; }));
    EXPECT_EQ(reportsOf(TSerialDevice::kLost), 0);
    EXPECT_EQ(discovery->device()->identity, "Verdolux-VL100");
    EXPECT_FALSE(discovery->device()->busy);
}

TEST_F(Discovery, ASecondSearchEndsTheFirstBeforeItTriesAPort)
{
    Simulator sim;
    remember(folder / "gone");
    start({folder / "a", folder / "b", sim.path()});
    discovery->search();
    ASSERT_TRUE(reported(TSerialDevice::kFound));
    EXPECT_EQ(reportsOf(TSerialDevice::kFound), 1);
    // the second search's disconnect, then the new scan alone: nothing of the stopped scan runs after its stop
    auto second = std::find(reports.begin() + 1, reports.end(), int(TSerialDevice::kLost));
    ASSERT_NE(second, reports.end());
    std::vector<int> scan(9, int(TSerialDevice::kTrying));
    scan.push_back(int(TSerialDevice::kFound));
    EXPECT_EQ(std::vector<int>(second + 1, reports.end()), scan);
}

TEST_F(Discovery, TimeOutIsKeptToTheSettingsRangeAndWrittenBack)
{
    struct {
        int stored, used;
    } cases[] = {{0, 1}, {3, 3}, {20, 20}, {21, 20}, {2147483647, 20}, {-2147483647 - 1, 1}};
    for (const auto& c : cases) {
        IniRegistry(IniRegistry::kKey, settings).writeInteger("Config", "TimeOut", c.stored);
        verdolux::commTimeOut = 7;
        TSerialDevice d(std::make_unique<FixedPortLister>(std::vector<std::string>{}), settings);
        EXPECT_EQ(verdolux::commTimeOut, c.used) << c.stored;
        EXPECT_EQ(IniRegistry(IniRegistry::kKey, settings).readInteger("Config", "TimeOut", -1), c.used);
    }

    // whatever the value in force, a wait is its range's seconds, computed without overflow
    verdolux::commTimeOut = std::numeric_limits<int>::max();
    EXPECT_EQ(verdolux::firstByteMs(verdolux::deviceTimings), 20 * 10 * verdolux::deviceTimings.pollMs);
    verdolux::commTimeOut = std::numeric_limits<int>::min();
    EXPECT_EQ(verdolux::firstByteMs(verdolux::deviceTimings), 10 * verdolux::deviceTimings.pollMs);

    // the largest stored value still finds a device that answers
    IniRegistry(IniRegistry::kKey, settings).writeInteger("Config", "TimeOut", 2147483647);
    Simulator sim;
    remember(sim.path());
    start();
    EXPECT_TRUE(reported(TSerialDevice::kFound));
    verdolux::commTimeOut = 1;
}

namespace {

// Whether another process can open the port and take its lock, as a program that wants the port would.
bool anotherProcessTakes(const std::string& path)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST_F(Discovery, ASearchWithoutAMeterLeavesNoPortOpen)
{
    struct Case {
        const char* name;
        bool closeDuringTheSearch; // the program ends while the last port is asked
    } cases[] = {{"the search ran out of ports", false}, {"the program closed", true}};
    for (const auto& c : cases) {
        Config config;
        config.identity = "Lumetra-X2";
        Simulator other(config);
        Simulator silent;
        silent.inject("", verdolux::devsim::Fault::silence(), -1);
        remember(other.path());
        reports.clear();
        start({silent.path()});
        if (c.closeDuringTheSearch) {
            ASSERT_TRUE(serveUntil([&] { return discovery->portPath() == silent.path() && port.isOpen(); })) << c.name;
            discovery.reset();
        } else {
            ASSERT_TRUE(reported(TSerialDevice::kIdle)) << c.name;
        }
        EXPECT_FALSE(port.isOpen()) << c.name;
        EXPECT_TRUE(anotherProcessTakes(other.path())) << c.name;
        EXPECT_TRUE(anotherProcessTakes(silent.path())) << c.name;
        discovery.reset();
    }
}

TEST_F(Discovery, ARememberedPortThatIsNoSerialLineIsNamed)
{
    const std::string file = folder / "ttyFile";
    std::ofstream(file) << "not a port";
    const std::string dir = folder / "ttyFolder";
    std::filesystem::create_directory(dir);
    for (const std::string& path : {file, dir}) {
        remember(path);
        reports.clear();
        start();
        ASSERT_TRUE(reported(TSerialDevice::kIdle)) << path;
        EXPECT_EQ(discovery->notSerialPort(), path);
        EXPECT_EQ(discovery->missingPort(), "");
        discovery.reset();
    }
}

// Without a port in the settings the scan goes over the listed ports alone, and says that none is set.
TEST_F(Discovery, AnEmptyOrMissingPortSettingIsNamedAndTheListedPortsAreTried)
{
    struct Case {
        const char* name;
        bool written; // Port= with nothing after it; else no Port at all
        bool listed;  // a missing port and the simulator's are listed
    } cases[] = {{"empty", true, true}, {"missing", false, true}, {"empty, nothing listed", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(settings);
        if (c.written)
            remember("");
        Simulator sim;
        reports.clear();
        start(c.listed ? std::vector<std::string>{folder / "gone", sim.path()} : std::vector<std::string>{});
        ASSERT_TRUE(reported(c.listed ? TSerialDevice::kFound : TSerialDevice::kIdle));
        // the missing listed port at both speeds, then the first try on the simulator's
        EXPECT_EQ(reportsOf(TSerialDevice::kTrying), c.listed ? 3 : 0);
        EXPECT_TRUE(discovery->noPortSet());
        EXPECT_EQ(discovery->missingPort(), "");
        EXPECT_EQ(discovery->notSerialPort(), "");
        EXPECT_EQ(setting("Port"), c.listed ? sim.path() : "");
        discovery.reset();
    }
    // a port set is searched first, and no absence of one is told
    remember(folder / "gone");
    reports.clear();
    start();
    ASSERT_TRUE(reported(TSerialDevice::kIdle));
    EXPECT_FALSE(discovery->noPortSet());
    EXPECT_EQ(discovery->missingPort(), folder / "gone");
}

// The program closes while a device is identified, with the longest time-out: the discovery ends at once
// and remembers nothing of a device it did not take.
TEST_F(Discovery, ClosingDuringTheIdentificationEndsItAtOnce)
{
    struct Case {
        const char* name;
        bool busy;            // answers "Verdolux-Busy", and nothing else
        const char* silentTo; // the command whose answer does not come
    } cases[] = {{"a busy device, at its version", true, "VE"}, {"at the memory size", false, "MS"}};
    timings = verdolux::TDeviceTimings{};
    timings.timeOut = 20;
    for (const auto& c : cases) {
        Config config;
        config.busy = c.busy;
        Simulator sim(config);
        sim.inject(c.silentTo, verdolux::devsim::Fault::silence(), -1);
        remember(sim.path());
        start();
        ASSERT_TRUE(serveUntil([&] { return count(sim, c.silentTo) == 1; })) << c.name;
        const auto closing = std::chrono::steady_clock::now();
        discovery.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - closing, 2s) << c.name;
        EXPECT_EQ(setting("Mode"), "") << c.name;
        const auto asked = commands(sim);
        EXPECT_EQ(asked.back(), c.silentTo) << c.name << ": nothing asked after the close";
    }
}

// No poster delivers the queue's requests (as a window busy elsewhere): a presence report queued, or
// one being run, when the stop begins never holds the stop; the one being run ends, the queued one is
// withdrawn.
TEST_F(Discovery, AStopNeverWaitsForAPresenceReportInFlight)
{
    Simulator sim;
    remember(sim.path());
    start();
    ASSERT_TRUE(reported(TSerialDevice::kFound));
    ko::test::TestPoster poster;
    bool stopInside = false;
    discovery->onState = [&](verdolux::TReport code) {
        reports.push_back(int(code));
        if (stopInside)
            discovery->stopMonitor(); // the stop begins while the report runs
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        stopInside = round % 2 == 1;
        discovery->stopMonitor();
        reports.clear();
        const int posts = poster.posts();
        discovery->startMonitor();
        poster.waitForPosts(posts + 1); // the monitor's report waits to be run
        ko::test::Watchdog watchdog("a stop with a presence report in flight", 20s);
        if (stopInside)
            poster.pump();
        else
            discovery->stopMonitor();
        EXPECT_EQ(reports, stopInside ? std::vector<int>{int(TSerialDevice::kIdle)} : std::vector<int>{});
    }
}

// A device whose every answer comes later than the time-out: what a search at the second speed reads is
// the late answer of the first, which is no device at that speed (the device ignores a wrong speed).
TEST_F(Discovery, ALateAnswerIsNotTakenAsTheAnswerAtTheOtherSpeed)
{
    timings = verdolux::TDeviceTimings{};
    timings.timeOut = 1;
    Simulator sim;
    sim.inject("", verdolux::devsim::Fault::stall(0, 1300ms), -1);
    remember(sim.path());
    start();
    ASSERT_TRUE(serveUntil([&] { return reportsOf(TSerialDevice::kIdle) + reportsOf(TSerialDevice::kFound) > 0; }));
    EXPECT_NE(setting("Mode"), "baud=9600 parity=N data=8 stop=1");
    if (reportsOf(TSerialDevice::kFound) > 0) {
        EXPECT_EQ(discovery->device()->version, "1.3.1.6");
    }
}

// The presence check stopped at each point of the online window's command sender's exchange: the setting
// reaches the device, since the stop cuts the presence check's waits only; a setting the port refuses is
// told, never dropped.
TEST_F(Discovery, APresenceChecksStopLosesNoSettingOfTheCommandSender)
{
    struct Case {
        const char* name;
        const char* point;    // the command whose arrival at the device is the point of the stop
        bool marked;          // an answer was missed before: the sender's purge resynchronises
        bool checking;        // the presence check runs (else it waits between two checks)
        bool refused = false; // the device never answers "VE": the line's place is not found
    } cases[] = {
        {"the presence check's exchange, the sender waiting for the port", "WH", false, true},
        {"the sender's resynchronisation, at its WH", "WH", true, false},
        {"the sender's resynchronisation, at its VE", "VE", true, false},
        {"the sender's write", "DSLI75", false, false},
        {"a write the port refuses", "WH", true, false, true},
    };
    const std::string setting = verdolux::valueCommand("LI", "75");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        timings = fastTimings();
        if (!c.checking)
            timings.monitorMs = 60000;
        std::mutex lock;
        std::string watched;
        int hits = 0;
        Config config;
        config.onReceived = [&](const verdolux::devsim::Received& r) {
            std::lock_guard guard(lock);
            hits += !watched.empty() && r.command == watched;
        };
        Simulator sim(config);
        remember(sim.path());
        start();
        ASSERT_TRUE(reported(TSerialDevice::kFound));
        if (c.refused)
            sim.inject("VE", verdolux::devsim::Fault::silence(), -1);
        else
            sim.inject(c.point, verdolux::devsim::Fault::stall(0, 300ms), 2); // the point lasts: a late answer
        std::mutex toldLock;
        std::vector<std::string> told;
        verdolux::TCommandSender sender(&port, [&](const std::string& bytes) {
            std::lock_guard guard(toldLock);
            told.push_back(bytes);
        });
        {
            std::lock_guard guard(lock);
            watched = c.point;
        }
        if (c.marked)
            port.answerMissed(c.refused ? 200 : 1000);
        if (!c.checking)
            sender.send(setting);
        ASSERT_TRUE(serveUntil([&] {
            std::lock_guard guard(lock);
            return hits > 0;
        }));
        if (c.checking)
            sender.send(setting); // while the presence check holds the port
        discovery->stopMonitor();
        sender.flush();
        std::lock_guard guard(toldLock);
        if (c.refused) {
            EXPECT_EQ(count(sim, "DSLI75"), 0);
            EXPECT_EQ(told, std::vector<std::string>{setting});
        } else {
            EXPECT_TRUE(serveUntil([&] { return count(sim, "DSLI75") == 1; })); // on the line, maybe not yet read
            EXPECT_TRUE(told.empty());
        }
        discovery.reset();
    }
}

// The presence check waits for the port while another exchange holds it for a late answer: its stop
// ends that wait at once, before the exchange holding the port ends, which reads its whole answer; the
// stopped presence check sends nothing.
TEST_F(Discovery, APresenceChecksStopEndsItsWaitForThePort)
{
    Simulator sim;
    remember(sim.path());
    start();
    ASSERT_TRUE(reported(TSerialDevice::kFound));
    ASSERT_TRUE(reported(TSerialDevice::kIdle));                 // a presence check ran
    sim.inject("VE", verdolux::devsim::Fault::stall(0, 1500ms)); // the holder's answer comes late
    // the log's own lines: a wait for the port is logged when it begins
    const auto waits = [this] {
        const std::string text = log();
        int n = 0;
        for (auto at = text.find("TSerial.lock waits"); at != std::string::npos;
             at = text.find("TSerial.lock waits", at + 1))
            ++n;
        return n;
    };
    const int waited = waits();
    std::atomic<bool> holding{false}, answered{false}, done{false};
    std::thread holder([&] {
        std::lock_guard lock(port);
        holding = true;
        ko::TEvent never;
        port.purge();
        answered = port.write("VE", 2) == 2 && verdolux::readTextAnswer(port, 5000, 5, never).complete;
        done = true;
    });
    ASSERT_TRUE(serveUntil([&] { return holding.load(); }));
    const int checks = count(sim, "WH");
    ASSERT_TRUE(serveUntil([&] { return waits() > waited; }));
    const auto cut = std::chrono::steady_clock::now();
    discovery->stopMonitor();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cut).count();
    EXPECT_FALSE(done) << "the stop waited for the exchange holding the port";
    std::printf("stop of a presence check waiting for the port: %.3f ms\n", ms);
    // the wait looks at the stop every 2 ms, the thread then ends at once: the goal is about 20 ms, with
    // room for a loaded machine and a sanitizer build
    EXPECT_LT(ms, 250);
    holder.join();
    EXPECT_TRUE(answered) << "the exchange holding the port was cut";
    EXPECT_EQ(count(sim, "WH"), checks) << "the stopped presence check began its exchange";
}

// A scan's "found" still queued when a new search stops that scan: it runs as nothing, so no presence
// check starts inside the stop, and the new scan finds the device again.
TEST_F(Discovery, AStoppedScansFoundStartsNoPresenceCheck)
{
    Simulator sim;
    remember(sim.path());
    ko::test::TestPoster poster;
    start();
    // each report waits for its run: the scan's reports are run one by one until the one that waits has
    // come after the device's table was asked, which is "found"
    for (;;) {
        poster.waitForPosts(poster.posts() - poster.pending() + 1);
        if (count(sim, "CT") > 0)
            break;
        poster.pump();
    }
    reports.clear();
    discovery->search();
    EXPECT_EQ(reports, std::vector<int>{int(TSerialDevice::kLost)});
    EXPECT_EQ(count(sim, "WH"), 1) << "a presence check ran";
    poster.pump();
    EXPECT_TRUE(reported(TSerialDevice::kFound));
}

// A remembered port where no meter answers (tried twice, at both speeds), then the meter on the listed
// port: the search costs the four attempts' waits for an answer, and no resynchronisation on top.
TEST_F(Discovery, ASearchPastAPortWithoutAMeterCostsItsAttemptsWaits)
{
    timings = verdolux::TDeviceTimings{};
    timings.timeOut = 1;
    const auto attemptsWait = 4 * std::chrono::milliseconds(verdolux::firstByteMs(timings));
    Simulator silent;
    silent.inject("", verdolux::devsim::Fault::silence(), -1);
    Simulator sim;
    remember(silent.path());
    const auto begin = std::chrono::steady_clock::now();
    start({sim.path()});
    ASSERT_TRUE(reported(TSerialDevice::kFound));
    const auto took = std::chrono::steady_clock::now() - begin;
    std::printf("search past a port without a meter: %.2f s against %.2f s of waits\n",
                std::chrono::duration<double>(took).count(), std::chrono::duration<double>(attemptsWait).count());
    EXPECT_EQ(discovery->portPath(), sim.path());
    EXPECT_LT(took, attemptsWait * 11 / 10);
}
