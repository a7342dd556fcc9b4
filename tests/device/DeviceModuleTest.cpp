#include "device/Wsdevice.h"

#include "device/Onlineform.h"

#include "LinkFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

using namespace linktest;
using ko::platform::FixedPortLister;
using verdolux::TDevice;
using verdolux::TSerialDevice;
using verdolux::devsim::Config;
using verdolux::devsim::Fault;
using verdolux::devsim::Simulator;

namespace {

class DeviceModule : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        ko::initSynchronize();
        settings = folder / "settings.ini";
        module = std::make_unique<TDevice>(nullptr, std::make_unique<FixedPortLister>(std::vector<std::string>{}),
                                           settings, timings);
        module->port()->setTimeouts(fastPort());
        module->onStateChange = [this] { states.push_back(int(module->state())); };
        module->isMemoryErase = [this] { return erase; };
    }
    void TearDown() override
    {
        module.reset();
        ko::doneSynchronize();
        LinkTest::TearDown();
    }
    // Finds the simulated device and stops the monitor, as the main window does before a command.
    void connect(Simulator& sim) { linktest::connect(*module, sim, settings); }
    ko::Ref<verdolux::TVlData> download() { return ko::Ref<verdolux::TVlData>(module->download(nullptr)); }

    std::string settings;
    std::unique_ptr<TDevice> module;
    std::vector<int> states;
    bool erase = true;
};

} // namespace

TEST_F(DeviceModule, StartsIdleWithoutADevice)
{
    EXPECT_EQ(module->state(), TDevice::kIdle);
    EXPECT_EQ(module->deviceName(), "");
    EXPECT_EQ(module->version(), "");
    EXPECT_EQ(module->portName(), "");
    EXPECT_FALSE(module->isBootMode());
    EXPECT_EQ(verdolux::Device, module.get());
    EXPECT_FALSE(download());
    EXPECT_EQ(module->eraseAfterDownload(), verdolux::TEraseOutcome::noRawCopy);
    EXPECT_EQ(module->createOnlineForm(), nullptr);
    EXPECT_FALSE(module->uploadFirmware(nullptr, nullptr));
}

TEST_F(DeviceModule, StateChangesAlwaysCallTheClosure)
{
    module->setState(TDevice::kIdle);
    module->setState(TDevice::kDownloading);
    module->setState(TDevice::kDownloading);
    EXPECT_EQ(states, (std::vector<int>{2, 3, 3}));
    module->onStateChange = nullptr;
    module->setState(TDevice::kOnline);
    EXPECT_EQ(module->state(), TDevice::kOnline);

    module->onStateChange = [this] { states.push_back(int(module->state())); };
    states.clear();
    module->onDiscovery(TSerialDevice::kBusy); // the device object is not busy
    module->onDiscovery(TSerialDevice::kTrying);
    module->onDiscovery(TSerialDevice::kFound);
    module->onDiscovery(verdolux::TReport(99));
    EXPECT_EQ(states, (std::vector<int>{1, 2}));
}

TEST_F(DeviceModule, SearchFollowsTheDiscovery)
{
    Simulator sim;
    connect(sim);
    // searching (set silently), idle from the disconnect, searching for the try, idle when found
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(std::vector<int>(states.begin(), states.begin() + 3), (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(module->portName(), sim.path());
    EXPECT_EQ(module->version(), "1.3.1.6");
    module->disconnect();
    EXPECT_EQ(module->deviceName(), "");
    EXPECT_EQ(module->state(), TDevice::kIdle);
}

TEST_F(DeviceModule, ErasesAfterADownloadOnlyWhenAskedAndNothingChanged)
{
    Config config;
    config.image = timeImage(600);
    Simulator sim(config);
    connect(sim);

    erase = false;
    ASSERT_TRUE(download());
    EXPECT_EQ(module->eraseAfterDownload(), verdolux::TEraseOutcome::notAsked);
    EXPECT_EQ(sim.image().size(), 600u);

    // a measurement stored after the "ML" the download went by
    erase = true;
    sim.addAfterNextML(timeImage(10));
    module->device()->refresh();
    ASSERT_TRUE(download());
    EXPECT_EQ(module->eraseAfterDownload(), verdolux::TEraseOutcome::changed);
    EXPECT_EQ(sim.image().size(), 610u);
    EXPECT_TRUE(logged("eraseAfterDownload -> used memory 610 != downloaded 600, memory not erased\n"));

    // a download that fails erases nothing
    sim.inject("MR", Fault::badChecksum(), -1);
    EXPECT_FALSE(download());
    EXPECT_EQ(module->eraseAfterDownload(), verdolux::TEraseOutcome::noRawCopy);
    sim.clearFaults();
    EXPECT_EQ(sim.image().size(), 610u);

    ASSERT_TRUE(download());
    EXPECT_EQ(module->eraseAfterDownload(), verdolux::TEraseOutcome::erased);
    EXPECT_TRUE(sim.image().empty());
    EXPECT_EQ(count(sim, "ME"), 1);
}

TEST_F(DeviceModule, DownloadWithoutRawCopyIsNotErased)
{
    Config config;
    config.image = timeImage(100);
    Simulator sim(config);
    connect(sim);
    // a work folder others may write to is not used
    std::filesystem::create_directories(folder / "shared/Verdolux");
    std::filesystem::permissions(folder / "shared/Verdolux", std::filesystem::perms::all);
    ko::test::ScopedEnv unsafe{"XDG_STATE_HOME", (folder / "shared").c_str()};
    ASSERT_TRUE(download());
    EXPECT_TRUE(logged("download -> output.bin not written"));
    EXPECT_EQ(module->eraseAfterDownload(), verdolux::TEraseOutcome::noRawCopy);
    EXPECT_EQ(sim.image().size(), 100u);
}

// The end request comes while the erase after a download reads the used memory: the erase looks at it
// after its "ML", and from then on nothing that changes the device is written, while reads still go. A
// program kept erases again.
TEST_F(DeviceModule, AnEndRequestRefusesTheChangesButNotTheReads)
{
    std::atomic<bool> endAtML{false};
    Config config;
    config.image = timeImage(600);
    config.onReceived = [&](const verdolux::devsim::Received& r) {
        if (r.command == "ML" && endAtML) // before the device answers it
            module->port()->setEnding(true);
    };
    Simulator sim(config);
    connect(sim);
    erase = true;

    ASSERT_TRUE(download());
    endAtML = true;
    EXPECT_EQ(module->eraseAfterDownload(), verdolux::TEraseOutcome::ending);
    endAtML = false;
    EXPECT_TRUE(logged("eraseAfterDownload -> the program is ending, memory not erased\n"));
    EXPECT_EQ(module->memoryErase(), verdolux::TEraseOutcome::ending) << "refused at the write";
    {
        verdolux::TCommandSender sender(module->port());
        sender.send(verdolux::valueCommand("LI", "75"));
        sender.send(verdolux::runCommand('A'));
        sender.flush();
    }
    module->device()->refresh();
    EXPECT_TRUE(module->device()->memLastKnown()) << "a read goes on";
    EXPECT_EQ(module->device()->memLast(), 600);
    EXPECT_EQ(count(sim, "ME"), 0);
    for (const std::string& c : commands(sim)) {
        EXPECT_FALSE(c.starts_with("DS") || c.starts_with("RP")) << c;
    }
    EXPECT_EQ(sim.image().size(), 600u);

    module->port()->setEnding(false); // the user kept the program
    EXPECT_EQ(module->eraseAfterDownload(), verdolux::TEraseOutcome::erased);
    EXPECT_EQ(count(sim, "ME"), 1);
    EXPECT_TRUE(sim.image().empty());
}

// While the program's end refuses the writes (the user reads the save question), the presence check's
// refused exchanges are no silence of the device, and the answer missed before is found again once the
// program is kept.
TEST_F(DeviceModule, ExchangesRefusedByTheEndAreNoSilence)
{
    Config config;
    config.image = timeImage(100);
    Simulator sim(config);
    connect(sim);
    auto refusedChecks = [&] {
        const std::string text = log();
        int n = 0;
        for (auto at = text.find("WH: \n"); at != std::string::npos; at = text.find("WH: \n", at + 1))
            ++n;
        return n;
    };
    module->port()->answerMissed(100);
    module->port()->setWaitsEnded(true);
    module->startMonitor();
    // twice the misses after which a silent device counts as lost
    EXPECT_TRUE(serveUntil([&] { return refusedChecks() >= 10; }));
    EXPECT_TRUE(commands(sim).empty());
    EXPECT_EQ(module->deviceName(), "Verdolux-VL100");

    module->port()->setWaitsEnded(false);
    EXPECT_TRUE(serveUntil([&] { return count(sim, "WH") >= 2; })) << "in step again, then the check";
    module->stopMonitor();
    EXPECT_EQ(module->deviceName(), "Verdolux-VL100");
    ASSERT_GE(commands(sim).size(), 2u);
    EXPECT_EQ(commands(sim)[0], "WH");
    EXPECT_EQ(commands(sim)[1], "VE");
    EXPECT_FALSE(logged("not in step after a missed answer"));
}

// A download whose used memory is not known asks for it again first; when it still does not come, it
// says so and reads no memory.
TEST_F(DeviceModule, ADownloadWithoutTheUsedMemoryAsksForItAgain)
{
    Config config;
    config.image = timeImage(600);
    Simulator sim(config);
    connect(sim);
    sim.inject("ML", Fault::silence());
    module->device()->refresh();
    ASSERT_FALSE(module->device()->memLastKnown());

    ko::Ref<verdolux::TVlData> record = download();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->data.size(), 600u);
    EXPECT_EQ(count(sim, "ML"), 2);

    sim.inject("ML", Fault::silence(), 2);
    module->device()->refresh();
    sim.clearReceived();
    EXPECT_FALSE(download());
    EXPECT_EQ(module->device()->downloadFailure(), "the device did not report its used memory");
    EXPECT_EQ(count(sim, "ML"), 1);
    for (const std::string& c : commands(sim)) {
        EXPECT_FALSE(c.starts_with("MR")) << c;
    }
}
