// Answers that come after their exchange's time-out, with the program's own timings (a first byte within
// 1 s, a status within 20 s, an online reply byte within 2 s): the exchange that follows at once reads
// its own reply, or reports that it got none, never the late one.
#include "device/Onlineform.h"

#include "LinkFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace linktest;
using verdolux::TDevice;
using verdolux::devsim::Config;
using verdolux::devsim::Fault;
using verdolux::devsim::Simulator;

namespace {

struct Sink final : verdolux::TOnlineSink {
    int items = 0;
    std::vector<std::string> protocols;
    void addSwitch(const verdolux::SSwitch&) override { ++items; }
    void addValue(const verdolux::SValue&) override { ++items; }
    void addClock(const verdolux::SClock&) override { ++items; }
    void addChoice(const verdolux::SChoice&) override { ++items; }
    void addProtocol(const verdolux::SProtocol& p) override { protocols.push_back(p.name); }
};

// after the device was found on the simulator, with the monitor stopped
using Step = std::function<void(TDevice& module, Simulator& sim)>;

struct Row {
    const char* name;
    std::function<void(Simulator&)> beforeConnect; // none: the device is found as it is
    Step run;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// 600 bytes of measurements and a calibration table of one entry
Config withMeasurementsAndATable()
{
    Config config;
    config.image = timeImage(600);
    verdolux::devsim::CalibrationEntry wheat;
    wheat.plantName = "Wheat";
    config.table = {wheat};
    return config;
}

int commandsAfter(const Simulator& sim, const std::string& first, const std::string& then)
{
    bool seen = false;
    int n = 0;
    for (const auto& r : sim.received()) {
        seen = seen || r.command == first;
        n += seen && r.command == then;
    }
    return n;
}

verdolux::TQueryOutcome query(TDevice& module, Sink& sink)
{
    return verdolux::queryDevice(module.port(), sink, ko::platform::DateTime{2026, 1, 1, 0, 0, 0});
}

// An online reply's reader gives up after 20 looks of 100 ms for a byte, 2 s and however long each look
// takes to come back on a busy machine: its late replies come at 3 s.
constexpr int kLateReplyMs = 3000;

std::vector<Row> rows()
{
    const auto later = [](int ms) { return Fault::stall(0, std::chrono::milliseconds(ms)); };
    return {
        {"MemorySizeAtIdentification", [=](Simulator& s) { s.inject("MS", later(1300)); },
         [](TDevice& m, Simulator&) {
             EXPECT_EQ(m.device()->memSize(), 1024) << "no answer: the size the device is taken to have";
             EXPECT_EQ(m.device()->memLast(), 600);
             EXPECT_TRUE(m.device()->memLastKnown());
         }},
        {"UsedMemoryAtIdentification", [=](Simulator& s) { s.inject("ML", later(1300)); },
         [](TDevice& m, Simulator&) {
             EXPECT_FALSE(m.device()->memLastKnown());
             ASSERT_EQ(m.device()->nTable.entries().size(), 1u) << "the table read its own answer";
             EXPECT_EQ(m.device()->nTable.entries().begin()->second.PlantName, "Wheat");
         }},
        {"VersionAtIdentification", [=](Simulator& s) { s.inject("VE", later(1300)); },
         [](TDevice& m, Simulator&) {
             EXPECT_EQ(m.version(), "");
             EXPECT_EQ(m.device()->memSize(), 65536);
             EXPECT_EQ(m.device()->memLast(), 600);
         }},
        {"IdentityOfAPresenceCheckBeforeAnErase",
         {},
         [=](TDevice& m, Simulator& s) {
             s.inject("WH", later(1300));
             m.startMonitor();
             ASSERT_TRUE(s.waitReceived(1, 10s));
             m.stopMonitor(); // after its exchange timed out
             EXPECT_EQ(m.memoryErase(), verdolux::TEraseOutcome::erased);
             EXPECT_TRUE(s.image().empty());
         }},
        {"IdentityOfAPresenceCheckBeforeTheItems",
         {},
         [=](TDevice& m, Simulator& s) {
             s.inject("WH", later(1300));
             m.startMonitor();
             ASSERT_TRUE(s.waitReceived(1, 10s));
             m.stopMonitor();
             Sink sink;
             EXPECT_EQ(query(m, sink), verdolux::TQueryOutcome::answered);
             EXPECT_EQ(sink.items, 6);
             EXPECT_EQ(sink.protocols.size(), 3u);
         }},
        {"EraseStatusAfterTheStatusWait",
         {},
         [=](TDevice& m, Simulator& s) {
             s.inject("ME", later(20500));
             EXPECT_EQ(m.memoryErase(), verdolux::TEraseOutcome::unknown);
             // the used memory was asked again, and its own answer read
             EXPECT_EQ(commandsAfter(s, "ME", "ML"), 1);
             EXPECT_TRUE(m.device()->memLastKnown());
             EXPECT_EQ(m.device()->memLast(), 0);
         }},
        {"ItemsReply",
         {},
         [=](TDevice& m, Simulator& s) {
             s.inject("DI", later(kLateReplyMs));
             Sink sink;
             EXPECT_EQ(query(m, sink), verdolux::TQueryOutcome::itemsUnread);
             EXPECT_EQ(sink.items, 0);
             EXPECT_EQ(sink.protocols, (std::vector<std::string>{"OJIP", "NPQ", "LC"}));
         }},
        {"ProtocolsReply",
         {},
         [=](TDevice& m, Simulator& s) {
             s.inject("GP", later(kLateReplyMs));
             Sink sink;
             EXPECT_EQ(query(m, sink), verdolux::TQueryOutcome::answered);
             EXPECT_TRUE(sink.protocols.empty());
             m.device()->refresh();
             EXPECT_TRUE(m.device()->memLastKnown());
             EXPECT_EQ(m.device()->memLast(), 600);
         }},
    };
}

class RealTimings : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        ko::initSynchronize();
    }
    void TearDown() override
    {
        ko::doneSynchronize();
        LinkTest::TearDown();
    }
};

class LateAnswer : public RealTimings, public ::testing::WithParamInterface<Row> {};

TEST_P(LateAnswer, TheNextExchangeReadsItsOwnReply)
{
    const Row& row = GetParam();
    Simulator sim(withMeasurementsAndATable());
    if (row.beforeConnect)
        row.beforeConnect(sim);
    const std::string settings = folder / "settings.ini";
    TDevice module(nullptr, std::make_unique<ko::platform::FixedPortLister>(std::vector<std::string>{}), settings,
                   verdolux::TDeviceTimings{});
    connect(module, sim, settings);
    row.run(module, sim);
}

INSTANTIATE_TEST_SUITE_P(RealTimings, LateAnswer, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& test) { return std::string(test.param.name); });

// One command answered late by a delay, at any of the places an exchange can miss it: whatever the link
// reads afterwards is the device's own answer to it, or nothing, never another exchange's.
struct Late {
    const char* command;
    int delayMs;
};

void PrintTo(const Late& late, std::ostream* out) { *out << late.command << " " << late.delayMs << " ms"; }

class LateAtAnyDelay : public RealTimings, public ::testing::WithParamInterface<Late> {};

TEST_P(LateAtAnyDelay, IsReadAsItsOwnAnswerOrNone)
{
    const Late late = GetParam();
    const std::string command = late.command;
    const auto stall = Fault::stall(0, std::chrono::milliseconds(late.delayMs));
    Simulator sim(withMeasurementsAndATable());
    const bool atIdentification = command == "MS" || command == "ML" || command == "VE";
    if (atIdentification)
        sim.inject(command, stall);
    const std::string settings = folder / "settings.ini";
    TDevice module(nullptr, std::make_unique<ko::platform::FixedPortLister>(std::vector<std::string>{}), settings,
                   verdolux::TDeviceTimings{});
    connect(module, sim, settings);
    verdolux::TVlDevice& device = *module.device();
    // what identification read is the truth or nothing
    EXPECT_TRUE(device.version == "1.3.1.6" || device.version.empty()) << device.version;
    EXPECT_TRUE(device.memSize() == 65536 || device.memSize() == 1024) << device.memSize();
    if (device.memLastKnown()) {
        EXPECT_EQ(device.memLast(), 600);
    }
    for (const auto& entry : device.nTable.entries())
        EXPECT_EQ(entry.second.PlantName, "Wheat");

    if (command == "WH") {
        sim.inject("WH", stall);
        module.startMonitor();
        ASSERT_TRUE(sim.waitReceived(1, 10s));
        module.stopMonitor();
    }
    if (command == "WH" || command == "ME") {
        if (command == "ME")
            sim.inject("ME", stall);
        const auto outcome = module.memoryErase();
        // told as done only when it was, as not done only when it was not
        if (outcome == verdolux::TEraseOutcome::erased) {
            EXPECT_TRUE(sim.image().empty());
        } else if (outcome != verdolux::TEraseOutcome::unknown) {
            EXPECT_FALSE(sim.image().empty()) << int(outcome);
        }
        if (outcome == verdolux::TEraseOutcome::notSent) {
            EXPECT_EQ(count(sim, "ME"), 0);
        }
        if (outcome == verdolux::TEraseOutcome::unknown && device.memLastKnown()) {
            EXPECT_EQ(device.memLast(), int(sim.image().size()));
        }
    }
    if (command == "DI" || command == "GP") {
        sim.inject(command, stall);
        Sink sink;
        query(module, sink);
        EXPECT_TRUE(sink.items == 6 || sink.items == 0) << sink.items;
        EXPECT_TRUE(sink.protocols.empty() || sink.protocols == (std::vector<std::string>{"OJIP", "NPQ", "LC"}));
    }
    // and the exchange after all of it reads its own answer, or none
    device.refresh();
    if (device.memLastKnown()) {
        EXPECT_EQ(device.memLast(), int(sim.image().size()));
    }
}

std::vector<Late> lateAnswers()
{
    std::vector<Late> all;
    for (const char* command : {"MS", "ML", "VE", "WH", "ME", "DI", "GP"})
        for (int delay : {1500, 2500, 5000, 10000})
            all.push_back({command, delay});
    return all;
}

INSTANTIATE_TEST_SUITE_P(RealTimings, LateAtAnyDelay, ::testing::ValuesIn(lateAnswers()),
                         [](const ::testing::TestParamInfo<Late>& test) {
                             return std::string(test.param.command) + "At" + std::to_string(test.param.delayMs) + "ms";
                         });

} // namespace

namespace {

// The resynchronisation after a missed answer, against each kind of answer the device gives, late by a
// delay from its request with a wait of 1 s: whole, or with its first bytes in time and the rest late.
// The next exchanges, "MS" and then "ML", read their own answers, so nothing late and nothing the
// resynchronisation asked for reaches them.
struct LateKind {
    const char* name;
    std::string request;
    std::function<void(Simulator&, bool on)> mode; // the device's state while it answers the request
};

struct Probe : verdolux::TVerdolux {
    using TVerdolux::numberExchange;
    using TVerdolux::TVerdolux;
};

std::string firmwarePage()
{
    std::string page = "PW";
    page += '\0'; // page 0
    page.append(256, '\x5a');
    unsigned sum = 0;
    for (std::size_t i = 2; i < page.size(); ++i)
        sum += std::uint8_t(page[i]);
    page += char(-int(sum));
    return page;
}

std::vector<LateKind> lateKinds()
{
    const auto busy = [](Simulator& s, bool on) { s.setBusy(on); };
    const auto boot = [](Simulator& s, bool on) { s.setBootMode(on); };
    return {
        {"identity", "WH", {}},
        {"busy identity", "WH", busy},
        {"boot identity", "WH", boot},
        {"version", "VE", {}},
        {"memory size", "MS", {}},
        {"used memory", "ML", {}},
        {"calibration table", "CT", {}},
        {"online items", std::string("DI", 3), {}},
        {"protocols", std::string("GP", 3), {}},
        {"firmware page status", firmwarePage(), boot},
        {"memory block", std::string("MR0:256", 8), {}},
    };
}

// The exchange that gives up on its answer after 1 s, having read what came by then.
void missAnswer(verdolux::TSerial& port, const std::string& request)
{
    constexpr auto kWait = 1s;
    std::lock_guard lock(port);
    port.purge();
    ASSERT_EQ(port.write(request.data(), int(request.size())), int(request.size()));
    const auto end = std::chrono::steady_clock::now() + kWait;
    char buffer[512];
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        port.waitInput(int(std::chrono::ceil<std::chrono::milliseconds>(end - now).count()));
        const int waiting = port.inQueue();
        if (waiting > 0)
            port.read(buffer, std::min(waiting, int(sizeof buffer)));
    }
    port.answerMissed(int(std::chrono::milliseconds(kWait).count()));
}

void resynchroniseAfter(const LateKind& kind, std::chrono::milliseconds delay, bool split)
{
    const std::string name =
        std::string(kind.name) + (split ? ", split," : ",") + " late by " + std::to_string(delay.count()) + " ms";
    Config config;
    config.image = timeImage(600);
    verdolux::devsim::CalibrationEntry leaf{3, "Wheat", "Leaf", "N", "Lab", "1.0", 1, {1, 2, 3, 4}};
    config.table = {leaf};
    Simulator sim(config);
    verdolux::TSerial port;
    ASSERT_TRUE(port.open(sim.path().c_str(), k19200)) << name;
    verdolux::TDeviceTimings t;
    t.timeOut = 1;
    Probe device(&port, config.identity, config.version, t);
    ASSERT_EQ(device.memLast(), 600) << name;
    ASSERT_EQ(device.nTable.entries().size(), 1u) << name;

    if (kind.mode)
        kind.mode(sim, true);
    sim.inject(kind.request.substr(0, 2), Fault::stall(split ? 3 : 0, delay));
    missAnswer(port, kind.request);
    if (kind.mode)
        kind.mode(sim, false);

    EXPECT_EQ(device.numberExchange("MS"), std::optional<int>(65536)) << name;
    EXPECT_EQ(device.numberExchange("ML"), std::optional<int>(600)) << name;
    EXPECT_FALSE(port.answerPending()) << name;
}

class Resynchronisation : public LinkTest, public ::testing::WithParamInterface<int> {};

TEST_P(Resynchronisation, EndsOnlyOnItsOwnAnswers)
{
    // each case has a device and a port of its own: they run side by side
    const auto delay = std::chrono::milliseconds(GetParam());
    const std::vector<LateKind> kinds = lateKinds();
    std::vector<std::thread> cases;
    for (const LateKind& kind : kinds)
        for (bool split : {false, true})
            cases.emplace_back([&kind, delay, split] { resynchroniseAfter(kind, delay, split); });
    for (auto& c : cases)
        c.join();
}

INSTANTIATE_TEST_SUITE_P(LateBy, Resynchronisation, ::testing::Values(1500, 2500, 5000),
                         [](const ::testing::TestParamInfo<int>& test) { return std::to_string(test.param) + "ms"; });

} // namespace
