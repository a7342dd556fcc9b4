// The port has one exchange at a time: a command that starts while the presence check waits for a late
// answer, or while the online sender, the monitor and a search share the port, reads only its own reply.
#include "device/Onlineform.h"
#include "device/Wsdevice.h"

#include "LinkFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace linktest;
using ko::platform::FixedPortLister;
using verdolux::TDevice;
using verdolux::TMonitorPause;
using verdolux::devsim::Config;
using verdolux::devsim::Fault;
using verdolux::devsim::Simulator;

namespace {

// Counts the records of the online replies.
struct Records final : verdolux::TOnlineSink {
    int items = 0, protocols = 0;
    void addSwitch(const verdolux::SSwitch&) override { ++items; }
    void addValue(const verdolux::SValue&) override { ++items; }
    void addClock(const verdolux::SClock&) override { ++items; }
    void addChoice(const verdolux::SChoice&) override { ++items; }
    void addProtocol(const verdolux::SProtocol&) override { ++protocols; }
};

const verdolux::DateTime kNow{2026, 12, 15, 19, 30, 5};

class PortOwner : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        ko::initSynchronize();
        settings = folder / "settings.ini";
    }
    void TearDown() override
    {
        module.reset();
        ko::doneSynchronize();
        LinkTest::TearDown();
    }
    // the device module over the simulator, with the given timings and the port's own time-outs
    void connect(Simulator& sim, const verdolux::TDeviceTimings& with)
    {
        module = std::make_unique<TDevice>(nullptr, std::make_unique<FixedPortLister>(std::vector<std::string>{}),
                                           settings, with);
        linktest::connect(*module, sim, settings);
    }
    // The presence check sends its "WH", whose answer comes 40 ms late.
    void identityOnTheLine(Simulator& sim)
    {
        sim.inject("WH", Fault::stall(0, 40ms));
        module->startMonitor();
        ASSERT_TRUE(sim.waitReceived(1, 10s));
        sim.clearReceived();
    }

    std::string settings;
    std::unique_ptr<TDevice> module;
};

} // namespace

// With the link's real timings: the check waits for its answer up to its whole first-byte time.
TEST_F(PortOwner, ACommandDuringALateIdentityReadsItsOwnReply)
{
    const Bytes image = timeImage(600);
    struct Case {
        const char* name;
        std::function<void(TDevice&, Simulator&)> command;
    } cases[] = {
        {"erase",
         [this](TDevice& m, Simulator& s) {
             EXPECT_EQ(m.memoryErase(), verdolux::TEraseOutcome::erased);
             EXPECT_TRUE(s.image().empty());
             EXPECT_FALSE(logged("Command ME failed"));
         }},
        {"used memory",
         [&image](TDevice& m, Simulator&) {
             m.device()->refresh();
             EXPECT_EQ(m.device()->memLast(), int(image.size()));
         }},
        {"download",
         [this](TDevice& m, Simulator& s) {
             EXPECT_TRUE(ko::Ref<verdolux::TVlData>(m.download(nullptr)));
             EXPECT_EQ(count(s, "MR0:256"), 1) << "a block was asked again";
         }},
        {"online items",
         [](TDevice& m, Simulator&) {
             Records records;
             EXPECT_EQ(verdolux::queryDevice(m.port(), records, kNow), verdolux::TQueryOutcome::answered);
             EXPECT_EQ(records.items, 6);
             EXPECT_EQ(records.protocols, 3);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        config.image = image;
        Simulator sim(config);
        connect(sim, verdolux::TDeviceTimings{});
        identityOnTheLine(sim);
        {
            TMonitorPause pause(*module);
            c.command(*module, sim);
        }
        module.reset();
    }
}

// Late answers at identification and to a status: the exchange after each reads its own reply.
TEST_F(PortOwner, LateAnswersAreReadByTheirOwnExchange)
{
    Config config;
    config.image = timeImage(600);
    Simulator sim(config);
    sim.inject("VE", Fault::stall(0, 40ms));
    connect(sim, verdolux::TDeviceTimings{});
    EXPECT_EQ(module->version(), "1.3.1.6");
    EXPECT_EQ(module->device()->memSize(), 65536);
    EXPECT_EQ(module->device()->memLast(), 600);

    sim.inject("ME", Fault::stall(0, 40ms));
    EXPECT_EQ(module->memoryErase(), verdolux::TEraseOutcome::erased);
    module->device()->refresh();
    EXPECT_EQ(module->device()->memLast(), 0);

    sim.inject("DI", Fault::stall(0, 40ms));
    Records records;
    EXPECT_EQ(verdolux::queryDevice(module->port(), records, kNow), verdolux::TQueryOutcome::answered);
    EXPECT_EQ(records.items, 6);
    EXPECT_EQ(records.protocols, 3);
}

// The online sender, the presence monitor, a search and a device lost and found again share the port at
// the same time (run under ThreadSanitizer in its build).
TEST_F(PortOwner, SenderMonitorSearchAndALostDeviceShareThePort)
{
    Simulator sim;
    connect(sim, timings);
    module->startMonitor();
    std::atomic<bool> stop{false};
    std::thread clicks([&] {
        verdolux::TCommandSender sender(module->port());
        while (!stop) {
            sender.send(verdolux::valueCommand("LI", "75"));
            std::this_thread::sleep_for(5ms);
        }
    });
    for (int round = 0; round < 3; ++round) {
        module->search();
        ASSERT_TRUE(serveUntil([&] { return module->deviceName() == "Verdolux-VL100"; })) << round;
        // five strange answers to the presence check: the device is lost
        sim.inject("WH", Fault::reply(std::string("Other\0", 6)), 5);
        ASSERT_TRUE(serveUntil([&] { return module->deviceName().empty(); })) << round;
    }
    stop = true;
    clicks.join();
    EXPECT_GT(count(sim, "DSLI75"), 0);
    for (const auto& r : sim.received())
        EXPECT_TRUE(r.command == "WH" || r.command == "VE" || r.command == "MS" || r.command == "ML" ||
                    r.command == "CT" || r.command == "DSLI75")
            << r.command;
}
