#include "tools/devsim/Simulator.h"

#include "platform/SerialLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace verdolux::devsim;
using ko::platform::SerialLine;
using namespace std::chrono_literals;

namespace {

constexpr int kFast = 921600;

Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t(i * 7 + 3);
    return b;
}

std::string text(const std::string& s) { return s + '\0'; }

// The host's side of the line.
struct Host {
    explicit Host(const Simulator& sim, int baud = kFast)
    {
        EXPECT_EQ(line.open(sim.path()), 0);
        EXPECT_TRUE(line.configure("baud=" + std::to_string(baud) + " parity=N data=8 stop=1"));
    }
    void send(const std::string& bytes)
    {
        ASSERT_EQ(line.write(bytes.data(), int(bytes.size()), 1000), int(bytes.size()));
    }
    // Up to n bytes: nothing when the first does not come within firstMs, else until n are there or the
    // line is quiet for quietMs. The simulator's thread may be slow to run on a loaded machine: where bytes
    // are due the waits are generous, they end as soon as the bytes are there.
    std::string get(size_t n, int firstMs = 10000, int quietMs = 2000)
    {
        std::string out(n, '\0');
        if (n == 0 || line.read(out.data(), 1, firstMs, 0) != 1)
            return "";
        int k = n > 1 ? line.read(out.data() + 1, int(n - 1), 60000, quietMs) : 0;
        out.resize(1 + size_t(std::max(k, 0)));
        return out;
    }
    // nothing arrives within ms
    bool quiet(int ms = 200)
    {
        char c;
        return line.read(&c, 1, ms, 0) == 0;
    }
    // a text answer up to its zero byte
    std::string text()
    {
        std::string out;
        char c;
        while (out.size() < 4096 && line.read(&c, 1, 10000, 0) == 1) {
            out += c;
            if (c == 0)
                break;
        }
        return out;
    }
    // no answer to the command
    bool silent(const std::string& command)
    {
        send(command);
        return quiet();
    }
    // n bytes, or with n 0 a text answer
    std::string ask(const std::string& command, size_t n = 0)
    {
        send(command);
        return n ? get(n) : text();
    }
    SerialLine line;
};

unsigned sum(const std::string& s)
{
    unsigned total = 0;
    for (unsigned char c : s)
        total += c;
    return total % 256;
}

std::vector<std::string> commands(const Simulator& sim)
{
    std::vector<std::string> out;
    for (const auto& r : sim.received())
        out.push_back(r.command);
    return out;
}

} // namespace

TEST(Simulator, AnswersEachCommandAtItsLineSpeed)
{
    Config c;
    c.image = pattern(600);
    c.memorySize = 32768;
    c.table = {{7, "Wheat", "Leaf", "N", "SPAD", "1.0", 2, {1.0f, 0.5f, 0.0f, -2.0f}}};
    Simulator sim(c);
    Host host(sim, 19200);

    Bytes table = encodeTable(c.table);
    struct Case {
        const char* command;
        std::string answer;
    } cases[] = {
        {"WH", text("Verdolux-VL100")},
        {"VE", text("1.3.1.6")},
        {"MS", text("32768")},
        {"ML", text("600")},
        {"CT", std::string(table.begin(), table.end())},
        {"RP1", ""},
        {"ME", "OK"},
        {"ML", text("0")},
    };
    for (const auto& k : cases) {
        std::string command = k.command;
        if (command == "RP1")
            command += '\0';
        if (k.answer.empty())
            EXPECT_TRUE(host.silent(command)) << k.command;
        else
            EXPECT_EQ(host.ask(command, k.answer.size()), k.answer) << k.command;
    }
    EXPECT_EQ(commands(sim), (std::vector<std::string>{"WH", "VE", "MS", "ML", "CT", "RP1", "ME", "ML"}));
    EXPECT_EQ(sim.ignoredBytes(), 0u);

    // the table bytes: id, five texts, data type, four little-endian floats, closing id 0
    std::string expected = std::string("\x07") + text("Wheat") + text("Leaf") + text("N") + text("SPAD") + text("1.0") +
                           "\x02" + std::string("\x00\x00\x80\x3f\x00\x00\x00\x3f", 8) +
                           std::string("\x00\x00\x00\x00\x00\x00\x00\xc0", 8) + std::string(1, '\0');
    EXPECT_EQ(std::string(table.begin(), table.end()), expected);
}

TEST(Simulator, IgnoresAHostAtAnotherSpeed)
{
    Simulator sim; // 19200
    {
        Host host(sim, 9600);
        host.send("WH");
        // the device looks at the line speed when it reads: wait for it before this host goes
        for (auto end = Clock::now() + 10s; sim.ignoredBytes() < 2 && Clock::now() < end;)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(host.quiet());
    }
    EXPECT_TRUE(sim.received().empty());
    EXPECT_EQ(sim.ignoredBytes(), 2u);
    Host host(sim, 19200);
    host.send(std::string("RP2") + '\0'); // no answer to wait for: wait for the device to have it
    EXPECT_TRUE(sim.waitReceived(1, 10s));
    EXPECT_EQ(commands(sim), std::vector<std::string>{"RP2"});
    EXPECT_EQ(host.ask("WH"), text("Verdolux-VL100"));
}

TEST(Simulator, PacesItsAnswersAtTheLineSpeed)
{
    Config c;
    c.image = pattern(256);
    Simulator sim(c);
    Host host(sim, 19200);
    auto t0 = Clock::now();
    host.send(std::string("MR0:256") + '\0');
    std::string chunk = host.get(257);
    auto elapsed = Clock::now() - t0;
    ASSERT_EQ(chunk.size(), 257u);
    // 257 bytes of 10 bits at 19200 baud take 133.9 ms on the line; the simulator may only be slower
    EXPECT_GE(elapsed, 130ms);
}

TEST(Simulator, SendsMemoryInCheckedChunksEachAfterTheHostsOK)
{
    Config c;
    c.baud = kFast;
    c.image = pattern(600);
    c.memorySize = 1024;
    Simulator sim(c);
    Host host(sim);

    host.send(std::string("MR0:600") + '\0');
    std::string got;
    for (size_t size : {256u, 256u, 88u}) {
        std::string chunk = host.get(size + 1);
        ASSERT_EQ(chunk.size(), size + 1);
        EXPECT_EQ(sum(chunk), 0u);
        got += chunk.substr(0, size);
        EXPECT_TRUE(host.quiet()); // the next chunk waits for the host
        host.send("OK");
    }
    EXPECT_EQ(got, std::string(c.image.begin(), c.image.end()));

    // beyond the used memory the device reads erased flash; outside the memory it does not answer
    EXPECT_EQ(host.ask(std::string("MR598:602") + '\0', 5), std::string(1, char(c.image[598])) + char(c.image[599]) +
                                                                "\xff\xff" +
                                                                char(256 - (c.image[598] + c.image[599] + 0xFE) % 256));
    host.send("OK");
    for (const char* bad : {"MR0:1025", "MR5:5", "MR9:3", "MRx:4", "MR4"})
        EXPECT_TRUE(host.silent(std::string(bad) + '\0')) << bad;
    EXPECT_EQ(host.ask("WH"), text("Verdolux-VL100"));

    auto r = sim.received();
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(commands(sim)[0], "MR0:600");
    EXPECT_EQ(commands(sim)[1], "OK");
    for (size_t i = 1; i < r.size(); ++i)
        EXPECT_LE(r[i - 1].at, r[i].at);
}

TEST(Simulator, InjectsFaultsIntoTheNextAnswers)
{
    Config c;
    c.baud = kFast;
    c.image = pattern(300);
    Simulator sim(c);
    Host host(sim);

    sim.inject("WH", Fault::silence());
    EXPECT_TRUE(host.silent("WH"));
    EXPECT_EQ(host.ask("WH"), text("Verdolux-VL100")); // once only

    sim.inject("ME", Fault::reply("ER"));
    EXPECT_EQ(host.ask("ME", 2), "ER");
    EXPECT_EQ(sim.image().size(), 300u); // refused: nothing erased

    sim.inject("WH", Fault::cut(5));
    EXPECT_EQ(host.ask("WH"), "Verdo");

    sim.inject("MR", Fault::badChecksum(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(sum(host.ask(std::string("MR0:256") + '\0', 257)), 0u);
        host.send("OK");
    }
    EXPECT_EQ(sum(host.ask(std::string("MR0:256") + '\0', 257)), 0u);
    host.send("OK");

    sim.inject("VE", Fault::stall(3, 3s));
    host.send("VE");
    EXPECT_EQ(host.get(3), "1.3");
    EXPECT_TRUE(host.quiet(300)); // then the line goes quiet
    EXPECT_EQ(host.get(5), text(".1.6"));

    sim.inject("", Fault::silence(), -1); // every command, until cleared
    EXPECT_TRUE(host.silent("MS"));
    EXPECT_TRUE(host.silent("WH"));
    sim.clearFaults();
    EXPECT_EQ(host.ask("WH"), text("Verdolux-VL100"));

    sim.inject("WH", Fault::endless(2));
    host.send("WH");
    std::string stream = host.get(4000);
    EXPECT_EQ(stream.size(), 4000u);
    EXPECT_EQ(stream.substr(0, 2), "Ve");
    EXPECT_EQ(stream.find('\0'), std::string::npos);
    sim.clearFaults();
    host.get(1 << 16, 1000, 1000); // what was still on its way
    host.line.purge();
    EXPECT_EQ(host.ask("VE"), text("1.3.1.6"));
}

TEST(Simulator, BusyDeviceAnswersOnlyItsIdentification)
{
    Simulator sim;
    sim.setBaud(kFast);
    Host host(sim);
    sim.setBusy(true);
    EXPECT_EQ(host.ask("WH"), text("Verdolux-Busy"));
    EXPECT_TRUE(host.silent("ML"));
    sim.setBusy(false);
    EXPECT_EQ(host.ask("WH"), text("Verdolux-VL100"));
}

TEST(Simulator, TakesFirmwarePagesInTheBootLoader)
{
    Config c;
    c.baud = kFast;
    Simulator sim(c);
    Host host(sim);
    auto page = [](int number, std::uint8_t fill, bool goodSum = true) {
        std::string p(258, char(fill));
        p[0] = char(number);
        p[257] = 0;
        p[257] = char(256 - sum(p));
        if (!goodSum)
            p[257] = char(p[257] + 1);
        return p;
    };

    EXPECT_TRUE(host.silent("PE")); // not in the boot loader
    EXPECT_TRUE(host.silent("RB"));
    EXPECT_EQ(host.ask("WH"), text("Verdolux-Boot")); // the device has taken "RB" by its answer
    EXPECT_TRUE(sim.bootMode());
    EXPECT_TRUE(host.silent("ML")); // the boot loader knows no memory commands
    EXPECT_EQ(host.ask("PE", 2), "OK");
    EXPECT_EQ(host.ask("PW" + page(0, 0x11), 2), "OK");
    EXPECT_EQ(host.ask("PW" + page(1, 0x22, false), 2), "ER"); // wrong checksum
    EXPECT_EQ(host.ask("PW" + page(2, 0x22), 2), "ER");        // wrong page number
    sim.inject("PW", Fault::reply("ER"));
    EXPECT_EQ(host.ask("PW" + page(1, 0x22), 2), "ER");
    EXPECT_EQ(host.ask("PW" + page(1, 0x22), 2), "OK");
    EXPECT_EQ(host.ask("PC", 2), "OK");
    EXPECT_TRUE(host.silent("RN"));
    EXPECT_EQ(host.ask("WH"), text("Verdolux-VL100"));
    EXPECT_FALSE(sim.bootMode());

    Bytes expected(512, 0x22);
    std::fill_n(expected.begin(), 256, 0x11);
    EXPECT_EQ(sim.firmware(), expected);
    auto r = sim.received();
    ASSERT_EQ(r[5].command, "PW");
    EXPECT_EQ(r[5].payload.size(), 258u);
}

TEST(Simulator, StoresAMeasurementAfterTheLastML)
{
    Config c;
    c.baud = kFast;
    c.image = pattern(600);
    Simulator sim(c);
    Host host(sim);
    sim.addAfterNextML(pattern(10));
    EXPECT_EQ(host.ask("ML"), text("600"));
    EXPECT_EQ(host.ask("ML"), text("610"));
}

TEST(Simulator, LoadsItsImageFromAFile)
{
    std::string file = (std::filesystem::temp_directory_path() / ("devsim-" + std::to_string(::getpid()))).string();
    Bytes bytes = pattern(40);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 40);
    Simulator sim;
    EXPECT_TRUE(sim.loadImage(file));
    EXPECT_EQ(sim.image(), bytes);
    EXPECT_FALSE(sim.loadImage(file + ".missing"));
    std::remove(file.c_str());
}

TEST(Simulator, ALostDeviceHangsUpTheLine)
{
    Config c;
    c.baud = kFast;
    Simulator sim(c);
    Host host(sim);
    EXPECT_EQ(host.ask("WH"), text("Verdolux-VL100"));
    sim.lose();
    char b[4];
    EXPECT_EQ(host.line.read(b, 4, 5000, 500), -1);
    EXPECT_EQ(host.line.waiting(), -1);
}
