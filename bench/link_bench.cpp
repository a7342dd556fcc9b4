// Memory downloads of 16 and 64 KiB over the simulated line: wall time against the line time of the
// bytes the device sends (10 bits per byte at 19200 baud), measured in the same run. The goal is a ratio
// of at most 1.05. Also, with the device's own timings: the time the presence monitor takes to report a
// lost device, and the time a scan takes to find the device on the third listed port when the ports
// before it (and the remembered one) open but stay silent.
#include "device/Koserialdevice.h"
#include "device/Kovldevice.h"

#include "library/Kolog.h"
#include "tools/devsim/Simulator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr int kBaud = 19200;

// time and Fo records, as the device stores them
verdolux::devsim::Bytes image(int size)
{
    verdolux::devsim::Bytes b;
    while (int(b.size()) + 10 <= size) {
        b.insert(b.end(), {1, 0x07, 0x80, 0x60, 0x20});
        b.insert(b.end(), {3, 0x03, 0xE8, 0x00, 0x32});
    }
    return b;
}

void download(benchmark::State& state)
{
    // the raw copy goes to a folder of its own, not the user's work folder
    char folder[] = "/tmp/vl-bench-XXXXXX";
    if (!::mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    ::setenv("XDG_STATE_HOME", folder, 1);
    verdolux::devsim::Config c;
    c.baud = kBaud;
    c.version = "1.3.1.6";
    c.image = image(int(state.range(0)));
    verdolux::devsim::Simulator sim(c);
    verdolux::TSerial port;
    port.open(sim.path().c_str(), "baud=19200 parity=N data=8 stop=1");
    verdolux::TVerdolux device(&port, "Verdolux-VL100", c.version);
    const int n = device.memLast();
    const int blocks = (n + 255) / 256;
    const double lineSeconds = double(n + blocks) * 10.0 / kBaud; // every chunk carries a checksum byte
    double wall = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ko::Ref<verdolux::TVlData> record(device.download(nullptr));
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!record)
            state.SkipWithError("download failed");
    }
    state.counters["bytes"] = n;
    state.counters["line_s"] = lineSeconds;
    state.counters["wall_s"] = wall;
    state.counters["ratio"] = wall / lineSeconds;
    std::string copy = std::string(folder) + "/Verdolux/output.bin";
    std::remove(copy.c_str());
    ::rmdir((std::string(folder) + "/Verdolux").c_str());
    ::rmdir(folder);
}

using Clock = std::chrono::steady_clock;

// Serves GUI-thread requests, as the GUI thread does, until pred holds.
template <class Pred> void serveUntil(Pred pred)
{
    ko::TEvent never;
    while (!pred())
        ko::waitForHandle(&never, 1, nullptr);
}

// A settings file naming the remembered port.
std::string settingsFile(const std::string& port)
{
    char path[] = "/tmp/vl-bench-ini-XXXXXX";
    int fd = ::mkstemp(path);
    std::string text = "[Config]\nPort=" + port + "\n";
    [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
    ::close(fd);
    return path;
}

void lostDevice(benchmark::State& state)
{
    for (auto _ : state) {
        verdolux::devsim::Simulator sim;
        std::string ini = settingsFile(sim.path());
        verdolux::TSerial port;
        verdolux::TSerialDevice discovery(std::make_unique<ko::platform::FixedPortLister>(std::vector<std::string>{}),
                                          ini);
        discovery.setSerial(&port);
        bool found = false, lost = false;
        discovery.onState = [&](verdolux::TReport code) {
            found |= code == verdolux::TSerialDevice::kFound;
            lost |= found && code == verdolux::TSerialDevice::kLost;
        };
        discovery.search();
        serveUntil([&] { return found; });
        sim.lose();
        auto t0 = Clock::now();
        serveUntil([&] { return lost; });
        state.counters["detect_s"] = std::chrono::duration<double>(Clock::now() - t0).count();
        std::remove(ini.c_str());
    }
}

void thirdListedPort(benchmark::State& state)
{
    for (auto _ : state) {
        verdolux::devsim::Config deaf;
        deaf.baud = 300; // opens, but hears nothing at 19200 or 9600
        verdolux::devsim::Simulator remembered(deaf), first(deaf), second(deaf), device;
        std::string ini = settingsFile(remembered.path());
        verdolux::TSerial port;
        verdolux::TSerialDevice discovery(std::make_unique<ko::platform::FixedPortLister>(
                                              std::vector<std::string>{first.path(), second.path(), device.path()}),
                                          ini);
        discovery.setSerial(&port);
        bool found = false;
        discovery.onState = [&](verdolux::TReport code) { found |= code == verdolux::TSerialDevice::kFound; };
        auto t0 = Clock::now();
        discovery.search();
        serveUntil([&] { return found; });
        state.counters["find_s"] = std::chrono::duration<double>(Clock::now() - t0).count();
        std::remove(ini.c_str());
    }
}

} // namespace

BENCHMARK(download)->Arg(16 * 1024)->Arg(64 * 1024)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(lostDevice)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(thirdListedPort)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    ko::logOpen("/dev/null");
    ko::initSynchronize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ko::doneSynchronize();
    ko::logClose();
    return 0;
}
