/*
 * Runs the online query and the set commands end to end against the simulated device, so that what
 * was sent is checked in the simulator's record and what came back in a sink and the log. The
 * fixture opens a serial line on the simulator's path and wraps it as the port that queryDevice
 * and TSerialStream use. Two tests close that line and open a TSerial on the same path, to cover
 * the driver's own port and its choice of window. Failed replies raise nothing here: they show as
 * empty lists in the sink and an error line in the log.
 */
#include "device/Kovldevice.h"
#include "device/Onlineform.h"
#include "library/Kolog.h"
#include "platform/SerialLine.h"
#include "support/FakeOnlinePort.h"
#include "support/Files.h"
#include "tools/devsim/Simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace verdolux;
using verdolux::devsim::Fault;
using verdolux::devsim::OnlineClock;
using verdolux::devsim::OnlineValue;

namespace {

// What an empty list means depends on who fills the sink: queryDevice hands on nothing of a reply
// that failed, while readDI adds each record as soon as it is read.
struct Sink final : TOnlineSink {
    std::vector<SSwitch> switches;
    std::vector<SValue> values;
    std::vector<SClock> clocks;
    std::vector<SChoice> choices;
    std::vector<SProtocol> protocols;

    void addSwitch(const SSwitch& s) override { switches.push_back(s); }
    void addValue(const SValue& v) override { values.push_back(v); }
    void addClock(const SClock& c) override { clocks.push_back(c); }
    void addChoice(const SChoice& c) override { choices.push_back(c); }
    void addProtocol(const SProtocol& p) override { protocols.push_back(p); }
};

// A device clock with a field out of range is replaced by this time. It differs from the clocks
// expected below, so a match there proves that the device's own time was read.
const DateTime kNow{2026, 12, 15, 19, 30, 5};

class OnlineSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vlonsim-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        ko::logOpen((dir / "logfile.log").c_str());
        ASSERT_EQ(line.open(sim.path()), 0);
        ASSERT_TRUE(line.configure("baud=19200 parity=N data=8 stop=1"));
    }
    void TearDown() override
    {
        line.close();
        ko::logClose();
        std::filesystem::remove_all(dir);
    }
    std::string log() const { return vltest::readFile(dir / "logfile.log"); }
    // Pass a short time-out where a reply is expected to stay away or break off, since the wait
    // then runs its full length.
    Sink query(int byteTimeoutMs = 5000)
    {
        Sink sink;
        queryDevice(&port, sink, kNow, byteTimeoutMs);
        return sink;
    }
    // The simulator records a command without its closing zero byte: D, I, 0 on the wire is listed
    // as "DI".
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const auto& r : sim.received())
            out.push_back(r.command);
        return out;
    }
    // received is the total since the simulator started, not the number sent by this call, so
    // successive calls pass 1, 2, 3. Waiting for it keeps a later query from overtaking the
    // command.
    void send(const std::string& bytes, std::size_t received)
    {
        TSerialStream(&port).sendCommand(bytes);
        ASSERT_TRUE(sim.waitReceived(received, std::chrono::seconds(5)));
    }

    std::filesystem::path dir;
    // The order of these members matters: port holds on to line, so line is built before it and
    // destroyed after it, and the simulator outlives both.
    devsim::Simulator sim;
    ko::platform::SerialLine line;
    test::TransportOnlinePort port{line};
};

TEST_F(OnlineSim, DemoItemsAndProtocols)
{
    Sink s = query();
    EXPECT_EQ(commands(), (std::vector<std::string>{"DI", "GP"}));
    ASSERT_EQ(s.switches.size(), 2u);
    EXPECT_EQ(s.switches[0].code, "LE");
    EXPECT_EQ(s.switches[0].state, 1);
    ASSERT_EQ(s.values.size(), 2u);
    EXPECT_EQ(s.values[0].maximum, 100);
    EXPECT_EQ(s.values[1].minimum, 1);
    ASSERT_EQ(s.clocks.size(), 1u);
    EXPECT_EQ(s.clocks[0].time, (DateTime{2020, 5, 1, 12, 20, 40}));
    ASSERT_EQ(s.choices.size(), 1u);
    EXPECT_EQ(s.choices[0].items.size(), 3u);
    ASSERT_EQ(s.protocols.size(), 3u);
    EXPECT_EQ(s.protocols[2].letter, 'C');
    EXPECT_EQ(log().find("Error in"), std::string::npos);
}

TEST_F(OnlineSim, SetCommandsChangeWhatTheDeviceReports)
{
    send(valueCommand("LI", "75"), 1);
    send(*selectionCommand("LE", 0), 2);
    send(*selectionCommand("MO", 2), 3);
    send(clockCommand({2021, 6, 2, 8, 9, 10}), 4);
    // The clock goes out as two digits a field, year first: 2021-06-02 08:09:10 becomes
    // 210602080910 after DSTM.
    EXPECT_EQ(commands(), (std::vector<std::string>{"DSLI75", "DSLE0", "DSMO2", "DSTM210602080910"}));

    Sink s = query();
    EXPECT_EQ(s.values.at(0).value, 75);
    EXPECT_EQ(s.switches.at(0).state, 0);
    EXPECT_EQ(s.choices.at(0).selected, 2);
    EXPECT_EQ(s.clocks.at(0).time, (DateTime{2021, 6, 2, 8, 9, 10}));
}

TEST_F(OnlineSim, BusyWhileAProtocolRuns)
{
    auto config = sim.online().config();
    // Far longer than the 300 ms query below, so the run cannot end by itself in the middle of the
    // check; finishRun ends it at once.
    config.runTime = std::chrono::seconds(60);
    sim.online().configure(config);
    send(runCommand('B'), 1);
    // the command is recorded before the device acts on it
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!sim.online().running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(sim.online().running());
    // firmware 1.1 sends its three fixed letters the same way
    send(std::string("RP1", 4), 2);
    Sink s = query(300);
    EXPECT_TRUE(s.switches.empty());
    EXPECT_NE(log().find("Error in DI\n"), std::string::npos);

    sim.online().finishRun();
    s = query();
    EXPECT_EQ(s.switches.size(), 2u);
    // The DI and GP sent during the run are recorded too, although they got no usable answer; the
    // second pair comes from the query after it.
    EXPECT_EQ(commands(), (std::vector<std::string>{"RPB", "RP1", "DI", "GP", "DI", "GP"}));
}

TEST_F(OnlineSim, NothingOfABadReplyIsBuilt)
{
    // over the driver's port: the rest of a failed reply is left to the next purge, which finds the line's
    // place from the device's own answers
    line.close();
    TSerial serial;
    ASSERT_TRUE(serial.open(sim.path().c_str(), "baud=19200 parity=N data=8 stop=1"));
    serial.expectIdentity("Verdolux-VL100");
    // Hides the fixture's query, whose port sits on the line closed above.
    const auto query = [&serial](int byteTimeoutMs) {
        Sink sink;
        queryDevice(&serial, sink, kNow, byteTimeoutMs);
        return sink;
    };

    // a clock that names 31 April: the rest of the reply is lost, and so are the items before it
    sim.online().setFaults({false, true, ""});
    Sink s = query(1000);
    EXPECT_TRUE(s.switches.empty());
    EXPECT_TRUE(s.values.empty());
    EXPECT_TRUE(s.clocks.empty());
    EXPECT_TRUE(s.choices.empty());
    // GP is asked even though DI failed, and its full list shows that no rest of the DI reply was
    // taken for protocols.
    EXPECT_EQ(s.protocols.size(), 3u);
    EXPECT_NE(log().find("Error in DI\n"), std::string::npos);

    // a record of an unknown type before the items: none of them can be read, the protocols still are
    sim.online().setFaults({true, false, ""});
    s = query(1000);
    EXPECT_TRUE(s.switches.empty());
    EXPECT_TRUE(s.choices.empty());
    EXPECT_EQ(s.protocols.size(), 3u);

    // a reply cut in the middle ends at the time-out
    sim.online().setFaults({});
    sim.inject("DI", Fault::cut(30));
    s = query(300);
    EXPECT_TRUE(s.switches.empty());
    EXPECT_TRUE(s.values.empty());
    EXPECT_EQ(s.protocols.size(), 3u);

    // a reply that fails at its first byte with a second of bytes behind it: they do not reach GP
    sim.inject("DI", Fault::reply(std::string(2000, 'A') + '\0'));
    // At 19200 baud and ten bits a byte, 1920 bytes pass in a second, so the 2001 injected ones
    // are still arriving when DI fails. 'A' is no DI record type but a valid protocol letter, so
    // bytes that leaked into GP would spoil its list.
    s = query(1000);
    EXPECT_TRUE(s.switches.empty());
    EXPECT_EQ(s.protocols.size(), 3u);
}

TEST_F(OnlineSim, ReadingStopsAtTheEndByte)
{
    sim.online().setFaults({false, false, "\x01\x02garbage"});
    TSerialStream stream(&port);
    Sink s;
    // Sent and read directly, because queryDevice would go on to GP and purge the bytes this test
    // counts.
    stream.sendDI();
    readDI(stream, s, kNow);
    EXPECT_EQ(s.switches.size(), 2u);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Two control bytes and the seven letters of "garbage" make 9. They may still be on their way
    // when readDI returns, hence the wait.
    while (port.inQueue() < 9 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(port.inQueue(), 9) << "the bytes after the end byte are left for the next purge";
}

TEST_F(OnlineSim, EndlessRepliesAreBounded)
{
    // endless after the first switch
    sim.inject("", Fault::endless(16), -1);
    // The byte time-out cannot end a reply whose bytes keep coming, so this returns only because
    // replies are bounded. The fault has to last for DI and GP alike, and is then cleared.
    Sink s = query();
    sim.clearFaults();
    EXPECT_TRUE(s.switches.empty());
    EXPECT_TRUE(s.protocols.empty());
    const std::string text = log();
    EXPECT_NE(text.find("Error in DI\n"), std::string::npos);
    EXPECT_NE(text.find("Error in GP\n"), std::string::npos);
}

// Remembers which maker built it and which port it was given.
struct Form final : TOnlineForm {
    int firmware;
    TOnlinePort* port;
    Form(int f, TOnlinePort* p) : firmware(f), port(p) {}
};

TEST_F(OnlineSim, TheDriverMakesTheWindowThatFitsTheFirmware)
{
    line.close();
    TSerial serial;
    ASSERT_TRUE(serial.open(sim.path().c_str(), "baud=19200 parity=N data=8 stop=1"));
    auto maker = [](int firmware) {
        // firmware is captured by value, as the driver calls this after maker has returned.
        return [firmware](TOnlinePort* onlinePort) -> TOnlineForm* { return new Form(firmware, onlinePort); };
    };
    struct Case {
        const char* version;
        int made; // 0: no window
    };
    const Case cases[] = {{"1.0.1.0", 0}, {"1.1.1.5", 11}, {"1.2.1.5", 12}, {"1.3.1.6", 12}};
    for (const auto& c : cases) {
        TVerdolux device(&serial, "Verdolux-VL100", c.version);
        // The makers are shared by all devices and still set from the previous case, so they are
        // cleared before the check without a GUI layer.
        setOnlineFormMakers(nullptr, nullptr);
        EXPECT_EQ(device.createOnlineForm(), nullptr) << "no GUI layer";
        setOnlineFormMakers(maker(11), maker(12));
        std::unique_ptr<TOnlineForm> form(device.createOnlineForm());
        auto* made = dynamic_cast<Form*>(form.get());
        EXPECT_EQ(made ? made->firmware : 0, c.made) << c.version;
        if (made && made->firmware == 12) {
            // the window's port is the device's
            Sink s;
            queryDevice(made->port, s, kNow);
            EXPECT_EQ(s.switches.size(), 2u);
            EXPECT_EQ(s.protocols.size(), 3u);
        }
    }
    // Leaves no maker behind for tests that run later in the same process.
    setOnlineFormMakers(nullptr, nullptr);
}

} // namespace
