// The link at the device's speed: a 16 KiB download from the simulator at 19200 baud against the time
// its bytes take on the line (10 bits a byte, both directions), the time to notice a lost device, and the
// time to find the device on the third listed port when the ports before it open but stay silent.
#include "device/Koserialdevice.h"
#include "device/Kovldevice.h"
#include "library/Kolog.h"
#include "tests/support/ImageBuilder.h"
#include "tools/devsim/Simulator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
using verdolux::devsim::Config;
using verdolux::devsim::Simulator;

namespace {

constexpr int kImage = 16 * 1024;
constexpr int kBaud = 19200;

std::vector<std::uint8_t> image()
{
    // 3275 time records of 5 bytes and one 9-byte yield record fill 16 KiB exactly
    vltest::ImageBuilder b;
    for (int i = 0; b.length() < kImage - 9; ++i)
        b.time(2024, 3, 1 + i / 1440 % 28, i / 60 % 24, i % 60, 0);
    b.qy(1, 2, 3, 4);
    return b.bytes;
}

// Serves GUI-thread requests until pred holds.
template <class Pred> void serveUntil(Pred pred)
{
    ko::TEvent never;
    while (!pred())
        ko::waitForHandle(&never, 1, nullptr);
}

void BM_Download16KiB(benchmark::State& state)
{
    Config config;
    config.baud = kBaud;
    config.image = image();
    config.version = "1.2.1.1"; // data format 11: the record only counts its time records
    Simulator sim(config);
    verdolux::TSerial port;
    port.open(sim.path().c_str(), "baud=19200 parity=N data=8 stop=1");
    verdolux::TVerdolux device(&port, config.identity, config.version);
    double lineSeconds = 0, deviceSeconds = 0, wall = 0;
    for (auto _ : state) {
        sim.clearReceived();
        auto start = Clock::now();
        ko::Ref<verdolux::TVlData> record(device.download(nullptr));
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        wall += seconds;
        if (!record || record->length != kImage)
            state.SkipWithError("download failed");
        std::size_t fromDevice = std::size_t(kImage) + kImage / 256; // the chunks and their checksums
        std::size_t wire = fromDevice;
        for (const auto& r : sim.received())
            wire += r.command.size() + (r.command[0] == 'M' ? 1 : 0);
        lineSeconds += double(wire) * 10.0 / kBaud;
        deviceSeconds += double(fromDevice) * 10.0 / kBaud;
    }
    // the pty carries the host's bytes at once, so wall time may undercut the time of both directions
    state.counters["wall_over_line"] = wall / lineSeconds;
    state.counters["wall_over_device_bytes"] = wall / deviceSeconds;
}
BENCHMARK(BM_Download16KiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LostDevice(benchmark::State& state)
{
    for (auto _ : state) {
        Simulator sim;
        verdolux::TSerial port;
        port.open(sim.path().c_str(), "baud=19200 parity=N data=8 stop=1");
        verdolux::TSerialDevice discovery(std::make_unique<ko::platform::FixedPortLister>(std::vector<std::string>{sim.path()}),
                                          "/dev/null/none");
        discovery.setSerial(&port);
        bool found = false, lost = false;
        discovery.onState = [&](int code) {
            found |= code == verdolux::TSerialDevice::kFound;
            lost |= code == verdolux::TSerialDevice::kLost && found;
        };
        discovery.search();
        serveUntil([&] { return found; });
        sim.lose();
        auto start = Clock::now();
        serveUntil([&] { return lost; });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_LostDevice)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ThirdListedPort(benchmark::State& state)
{
    for (auto _ : state) {
        Config silentConfig;
        silentConfig.baud = 300; // hears nothing the host says at 19200 or 9600
        Simulator remembered(silentConfig), first(silentConfig), second(silentConfig), device;
        verdolux::TSerial port;
        char ini[] = "/tmp/vlbench-XXXXXX";
        int fd = ::mkstemp(ini);
        std::string settings = std::string("[Config]\nPort=") + remembered.path() + "\n";
        [[maybe_unused]] auto n = ::write(fd, settings.data(), settings.size());
        ::close(fd);
        verdolux::TSerialDevice discovery(std::make_unique<ko::platform::FixedPortLister>(
                                              std::vector<std::string>{first.path(), second.path(), device.path()}),
                                          ini);
        discovery.setSerial(&port);
        bool found = false;
        discovery.onState = [&](int code) { found |= code == verdolux::TSerialDevice::kFound; };
        auto start = Clock::now();
        discovery.search();
        serveUntil([&] { return found; });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        ::unlink(ini);
    }
}
BENCHMARK(BM_ThirdListedPort)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    char log[] = "/tmp/vlbench-log-XXXXXX";
    ::close(::mkstemp(log));
    ko::logOpen(log);
    ko::initSynchronize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ko::doneSynchronize();
    ko::logClose();
    ::unlink(log);
    return 0;
}
