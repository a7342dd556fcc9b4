// What the driver, discovery and device-module tests share: a log, a work folder, short timings and a
// simulated device.
#pragma once

#include "device/Kovldevice.h"
#include "device/Wsdevice.h"
#include "library/IniRegistry.h"
#include "library/Kolog.h"
#include "support/Files.h"
#include "support/TempFolder.h"
#include "tools/devsim/ImageBuilder.h"
#include "tools/devsim/Simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace linktest {

using namespace std::chrono_literals;
using verdolux::devsim::Bytes;

inline const char* const k19200 = "baud=19200 parity=N data=8 stop=1";
inline const char* const k9600 = "baud=9600 parity=N data=8 stop=1";

// Polls of 200 ms: a first byte within 2 s, a status and each byte of a block within 4 s, generous on a
// loaded machine and free when the device answers (every wait ends with its bytes); a presence check every
// 100 ms.
inline verdolux::TDeviceTimings fastTimings()
{
    verdolux::TDeviceTimings t;
    t.pollMs = 200;
    t.statusPolls = 20;
    t.bytePolls = 20;
    t.stepMs = 1;
    t.retryQuietMs = 50;
    t.blockLimitMs = 6000;
    t.reopenMs = 100;
    t.monitorMs = 100;
    t.timeOut = 1;
    return t;
}

inline verdolux::TCommTimeouts fastPort()
{
    verdolux::TCommTimeouts t;
    t.readConstant = 2000;
    t.readInterval = 100;
    return t;
}

// A memory image of n bytes (a multiple of 5) made of time records, each a different second.
inline Bytes timeImage(int n)
{
    vltest::ImageBuilder b;
    for (int i = 0; i < n / 5; ++i)
        b.time(2024, 3, 1, 0, i / 60, i % 60);
    return Bytes(b.bytes.begin(), b.bytes.end());
}

// Serves GUI-thread requests, as the GUI thread does, until pred holds; false after a long while.
template <class Pred> bool serveUntil(Pred pred)
{
    ko::TEvent never;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return pred();
        ko::waitForHandle(&never, 5, nullptr);
    }
    return true;
}

// Points the settings at the simulator and searches until the device answers with the identity; then
// stops the monitor and clears the simulator's record, as the main window does before a command.
inline void connect(verdolux::TDevice& module, verdolux::devsim::Simulator& sim, const std::string& settingsFile,
                    const std::string& identity = "Verdolux-VL100")
{
    ko::platform::IniRegistry(ko::platform::IniRegistry::kKey, settingsFile).writeString("Config", "Port", sim.path());
    module.search();
    ASSERT_TRUE(serveUntil([&] { return module.deviceName() == identity; })) << module.deviceName();
    module.stopMonitor();
    sim.clearReceived();
}

// Log and work folder in a fresh temporary folder; fast timings for the device objects.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override { ko::logOpen((folder / "link.log").c_str()); }
    void TearDown() override { ko::logClose(); }

    std::string log() const { return vltest::readFile(folder / "link.log"); }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }
    std::string workFile(const std::string& name) const
    {
        return vltest::readFile(folder / ("state/Verdolux/" + name));
    }

    std::vector<std::string> commands(const verdolux::devsim::Simulator& sim) const
    {
        std::vector<std::string> out;
        for (const auto& r : sim.received())
            out.push_back(r.command);
        return out;
    }
    int count(const verdolux::devsim::Simulator& sim, const std::string& command) const
    {
        int n = 0;
        for (const auto& c : commands(sim))
            n += c == command;
        return n;
    }

    ko::test::TempFolder folder;
    ko::test::ScopedEnv state{"XDG_STATE_HOME", (folder / "state").c_str()};
    verdolux::TDeviceTimings timings = fastTimings();
};

} // namespace linktest
