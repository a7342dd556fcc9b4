#include "device/Onlineform.h"
#include "library/Kolog.h"
#include "support/FakeOnlinePort.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
using namespace verdolux;
using test::bytes;
using test::z;

namespace {

struct Sink final : TOnlineSink {
    std::vector<SSwitch> switches;
    std::vector<SValue> values;
    std::vector<SClock> clocks;
    std::vector<SChoice> choices;
    std::vector<SProtocol> protocols;
    std::vector<char> order; // s v t c p, in the order the records came

    void addSwitch(const SSwitch& s) override { switches.push_back(s), order.push_back('s'); }
    void addValue(const SValue& v) override { values.push_back(v), order.push_back('v'); }
    void addClock(const SClock& c) override { clocks.push_back(c), order.push_back('t'); }
    void addChoice(const SChoice& c) override { choices.push_back(c), order.push_back('c'); }
    void addProtocol(const SProtocol& p) override { protocols.push_back(p), order.push_back('p'); }
};

const DateTime kNow{2026, 12, 15, 19, 30, 5};

// DI reply fixtures
const std::string kSwitchLED = bytes({1, 0, 1}) + "LE" + z("LED") + z("On") + z("Off");
const std::string kValueLight = bytes({2, 0, 0, 0x32}) + "LI" + z("Light") + z("%") + bytes({0, 0, 0, 0x64});
const std::string kChoiceMode = bytes({4, 0, 2}) + "MO" + z("Mode") + bytes({3}) + z("Fast") + z("Slow") + z("Off");

std::string clock(int year, int month, int day, int hour, int minute, int second)
{
    return bytes({3, 0, 0, 0, year, month, day, hour, minute, second});
}

class OnlineReply : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vlonline-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        ko::logOpen((dir / "logfile.log").c_str());
    }
    void TearDown() override
    {
        ko::logClose();
        std::filesystem::remove_all(dir);
    }
    std::string log() const { return vltest::readFile(dir / "logfile.log"); }
    // reads a DI reply; true when it ended without an error
    bool di(const std::string& reply)
    {
        port.feed(reply);
        TSerialStream stream(&port);
        try {
            readDI(stream, sink, kNow);
        } catch (const ko::Exception&) {
            return false;
        }
        return true;
    }
    bool gp(const std::string& reply)
    {
        port.feed(reply);
        TSerialStream stream(&port);
        try {
            readGP(stream, sink);
        } catch (const ko::Exception&) {
            return false;
        }
        return true;
    }

    std::filesystem::path dir;
    test::FakeOnlinePort port;
    Sink sink;
};

TEST_F(OnlineReply, EveryRecordType)
{
    ASSERT_TRUE(di(kSwitchLED + kValueLight + clock(0x14, 5, 1, 0x0C, 0x14, 0x28) + kChoiceMode + bytes({0})));
    EXPECT_EQ(std::string(sink.order.begin(), sink.order.end()), "svtc");

    const SSwitch& s = sink.switches.at(0);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.code, "LE");
    EXPECT_EQ(s.caption, "LED");
    EXPECT_EQ(s.text1, "On");
    EXPECT_EQ(s.text0, "Off");

    const SValue& v = sink.values.at(0);
    EXPECT_EQ(v.value, 50);
    EXPECT_EQ(v.minimum, 0);
    EXPECT_EQ(v.maximum, 100);
    EXPECT_EQ(v.code, "LI");
    EXPECT_EQ(v.caption, "Light");
    EXPECT_EQ(v.unit, "%");

    EXPECT_EQ(sink.clocks.at(0).time, (DateTime{2020, 5, 1, 12, 20, 40}));

    const SChoice& c = sink.choices.at(0);
    EXPECT_EQ(c.selected, 2);
    EXPECT_EQ(c.code, "MO");
    EXPECT_EQ(c.caption, "Mode");
    EXPECT_EQ(c.items, (std::vector<std::string>{"Fast", "Slow", "Off"}));
    EXPECT_EQ(port.inQueue(), 0);
}

TEST_F(OnlineReply, NumbersAreUnsignedBigEndian)
{
    // value 300, empty unit, range 256 .. 65535
    ASSERT_TRUE(di(bytes({2, 9, 0x01, 0x2C}) + "TE" + z("Temp") + z("") + bytes({0x01, 0x00, 0xFF, 0xFF, 0})));
    const SValue& v = sink.values.at(0);
    EXPECT_EQ(v.value, 300);
    EXPECT_EQ(v.minimum, 256);
    EXPECT_EQ(v.maximum, 65535);
    EXPECT_EQ(v.unit, "");
}

TEST_F(OnlineReply, UnknownTypeFailsTheReply)
{
    // nothing tells how long a record of type 7 is: what follows it cannot be read, what came before stays
    EXPECT_FALSE(di(kSwitchLED + bytes({7, 1}) + kValueLight + bytes({0})));
    EXPECT_EQ(sink.switches.size(), 1u);
    EXPECT_TRUE(sink.values.empty());
}

TEST_F(OnlineReply, ClockRules)
{
    struct Case {
        std::string record;
        bool ok;
        DateTime time;
    };
    const Case cases[] = {
        {clock(20, 5, 1, 12, 20, 40), true, {2020, 5, 1, 12, 20, 40}},
        {clock(99, 12, 31, 23, 59, 59), true, {2099, 12, 31, 23, 59, 59}},
        {clock(24, 2, 29, 0, 0, 0), true, {2024, 2, 29, 0, 0, 0}},
        {clock(20, 13, 1, 12, 0, 0), true, kNow}, // out of range: the computer's time
        {clock(20, 0, 1, 12, 0, 0), true, kNow},
        {clock(20, 5, 0, 12, 0, 0), true, kNow},
        {clock(100, 5, 1, 12, 0, 0), true, kNow},
        {clock(20, 5, 1, 24, 0, 0), true, kNow},
        {clock(20, 5, 1, 12, 60, 0), true, kNow},
        {clock(20, 5, 1, 12, 0, 60), true, kNow},
        {clock(20, 4, 31, 12, 0, 0), false, {}}, // in range, but no such day: the reply fails
        {clock(23, 2, 29, 12, 0, 0), false, {}},
    };
    for (const auto& c : cases) {
        sink = Sink();
        port.purge();
        EXPECT_EQ(di(kSwitchLED + c.record + kValueLight + bytes({0})), c.ok) << ko::escapeBytes(c.record);
        EXPECT_EQ(sink.switches.size(), 1u) << "records before a failure stay";
        if (c.ok) {
            ASSERT_EQ(sink.clocks.size(), 1u);
            EXPECT_EQ(sink.clocks[0].time, c.time) << ko::escapeBytes(c.record);
            EXPECT_EQ(sink.values.size(), 1u);
        } else {
            EXPECT_TRUE(sink.clocks.empty());
            EXPECT_TRUE(sink.values.empty());
        }
    }
}

TEST_F(OnlineReply, CutReplyTimesOutInSteps)
{
    const std::string whole = kSwitchLED + kValueLight + bytes({0});
    EXPECT_FALSE(di(whole.substr(0, kSwitchLED.size() + 7)));
    EXPECT_EQ(sink.switches.size(), 1u);
    EXPECT_TRUE(sink.values.empty());
    EXPECT_EQ(port.waits(), TSerialStream::kByteTimeoutMs / TSerialStream::kStepMs);
    EXPECT_NE(log().find("size 0\n"), std::string::npos);
}

TEST_F(OnlineReply, FailedReadEndsTheReply)
{
    // a failed read gives 0: here it ends the caption, and the next zero the reply
    port.failReadsAfter(6);
    EXPECT_TRUE(di(kSwitchLED + kValueLight + bytes({0})));
    ASSERT_EQ(sink.switches.size(), 1u);
    EXPECT_EQ(sink.switches[0].caption, "L");
    EXPECT_EQ(sink.switches[0].text1, "");
    EXPECT_TRUE(sink.values.empty());
}

TEST_F(OnlineReply, Bounds)
{
    const std::string longest(kTextLimit, 'x');
    EXPECT_TRUE(di(bytes({1, 0, 0}) + "LE" + z(longest) + z("On") + z("Off") + bytes({0})));
    EXPECT_EQ(sink.switches.at(0).caption, longest);

    sink = Sink();
    port.purge();
    EXPECT_FALSE(di(kSwitchLED + bytes({1, 0, 0}) + "LE" + z(longest + "x") + z("On") + z("Off") + bytes({0})));
    EXPECT_EQ(sink.switches.size(), 1u);

    // as many records as allowed, then one more
    std::string records;
    for (int i = 0; i < kRecordLimit; ++i)
        records += clock(20, 5, 1, 12, 20, 40);
    sink = Sink();
    port.purge();
    EXPECT_TRUE(di(records + bytes({0})));
    port.purge();
    EXPECT_FALSE(di(records + kSwitchLED + bytes({0})));

    // two choices of 255 items of 255 bytes each pass 64 KiB within the second
    std::string big = bytes({4, 0, 0}) + "BG" + z("Big") + bytes({255});
    for (int i = 0; i < 255; ++i)
        big += z(longest);
    sink = Sink();
    port.purge();
    EXPECT_FALSE(di(big + big + bytes({0})));
    EXPECT_EQ(sink.choices.size(), 1u);
    EXPECT_EQ(sink.choices[0].items.size(), 255u);
}

TEST_F(OnlineReply, Protocols)
{
    ASSERT_TRUE(gp("A" + z("OJIP") + "B" + z("NPQ") + bytes({0})));
    ASSERT_EQ(sink.protocols.size(), 2u);
    EXPECT_EQ(sink.protocols[0].letter, 'A');
    EXPECT_EQ(sink.protocols[0].name, "OJIP");
    EXPECT_EQ(sink.protocols[1].letter, 'B');
    EXPECT_EQ(sink.protocols[1].name, "NPQ");

    // letters without end are cut at the record bound
    sink = Sink();
    std::string endless;
    for (int i = 0; i <= kRecordLimit; ++i)
        endless += "A" + z("P");
    EXPECT_FALSE(gp(endless));
    EXPECT_EQ(int(sink.protocols.size()), kRecordLimit);
}

// A command is built from a code or letter: a record whose code or letter is no printable character, or a
// protocol without a name, ends the reply, and nothing is built of it.
TEST_F(OnlineReply, OnlyWellFormedRecordsAreBuilt)
{
    const std::string switchWithCode = bytes({1, 0, 1});
    struct Case {
        const char* name;
        bool items; // a DI reply, else a GP reply
        std::string reply;
    } cases[] = {
        {"letter 2", false, bytes({2, 0}) + bytes({0})},
        {"nameless protocol", false, "A" + z("") + bytes({0})},
        {"letter 0x7F", false, bytes({0x7F}) + z("P") + bytes({0})},
        {"code with a control byte", true,
         switchWithCode + bytes({'L', 2}) + z("LED") + z("On") + z("Off") + bytes({0})},
        {"code with a blank", true, switchWithCode + " E" + z("LED") + z("On") + z("Off") + bytes({0})},
    };
    for (const auto& c : cases) {
        test::FakeOnlinePort line;
        line.feed(c.reply);
        TSerialStream stream(&line, 0);
        Sink built;
        EXPECT_THROW(c.items ? readDI(stream, built, kNow) : readGP(stream, built), ko::Exception) << c.name;
        EXPECT_TRUE(built.order.empty()) << c.name;
    }
}

TEST_F(OnlineReply, QueryAsksBothUnderTheLock)
{
    port.reply(bytes({'D', 'I', 0}), kSwitchLED + bytes({0}) + "left over");
    port.reply(bytes({'G', 'P', 0}), "A" + z("OJIP") + bytes({0}));
    queryDevice(&port, sink, kNow);
    EXPECT_EQ(port.writes(), (std::vector<std::string>{bytes({'D', 'I', 0}), bytes({'G', 'P', 0})}));
    EXPECT_EQ(port.lockedAtWrite(), (std::vector<bool>{true, true}));
    EXPECT_FALSE(port.locked());
    EXPECT_EQ(port.purges(), 2);
    EXPECT_EQ(sink.switches.size(), 1u);
    EXPECT_EQ(sink.protocols.size(), 1u);
    EXPECT_EQ(port.missed(), std::vector<int>{TSerialStream::kByteTimeoutMs}) << "bytes beyond the DI reply";
    const std::string text = log();
    const auto start = text.find("UpdateControls....\nDI\nGP\nUpdateControl...Finish\n");
    EXPECT_NE(start, std::string::npos) << text;
}

TEST_F(OnlineReply, QueryGoesOnAfterAFailedReply)
{
    port.reply(bytes({'D', 'I', 0}), kSwitchLED + clock(20, 4, 31, 0, 0, 0) + kValueLight + bytes({0}));
    port.reply(bytes({'G', 'P', 0}), "A" + z("OJIP")); // cut before its end byte
    queryDevice(&port, sink, kNow, 300);
    // nothing of a failed reply is built: its bytes may be another answer's
    EXPECT_TRUE(sink.order.empty());
    // three steps for the cut reply; each failed reply is left to the next purge
    EXPECT_EQ(port.waits(), 3);
    EXPECT_EQ(port.missed(), (std::vector<int>{300, 300}));
    EXPECT_FALSE(port.locked());
    const std::string text = log();
    EXPECT_NE(text.find("Error in DI\n"), std::string::npos);
    EXPECT_NE(text.find("Error in GP\n"), std::string::npos);
    EXPECT_NE(text.find("UpdateControl...Finish\n"), std::string::npos);
}

// A refused request reads nothing: what waits on the line is not taken for its reply.
TEST_F(OnlineReply, ARefusedRequestReadsNothing)
{
    port.refuse(bytes({'D', 'I', 0}), z("Verdolux-VL100"));
    port.refuse(bytes({'G', 'P', 0}), z("1.3.1.6"));
    EXPECT_EQ(queryDevice(&port, sink, kNow), TQueryOutcome::itemsUnread);
    EXPECT_TRUE(sink.order.empty());
    EXPECT_EQ(port.inQueue(), 8) << "the version answer was read";
    EXPECT_TRUE(port.missed().empty()) << "nothing was asked, so no answer is missing";
    const std::string text = log();
    EXPECT_NE(text.find("DI not sent\n"), std::string::npos) << text;
    EXPECT_NE(text.find("GP not sent\n"), std::string::npos) << text;

    // the items asked and answered, the protocols refused
    Sink items;
    test::FakeOnlinePort second;
    second.reply(bytes({'D', 'I', 0}), kSwitchLED + bytes({0}));
    second.refuse(bytes({'G', 'P', 0}), z("1.3.1.6"));
    EXPECT_EQ(queryDevice(&second, items, kNow), TQueryOutcome::answered);
    EXPECT_EQ(items.order, std::vector<char>{'s'});
}

TEST_F(OnlineReply, ClosedPortAsksNothing)
{
    port.setOpen(false);
    queryDevice(&port, sink, kNow);
    TSerialStream(&port).sendCommand(runCommand('A'));
    EXPECT_TRUE(port.writes().empty());
    EXPECT_EQ(port.locks(), 0);
    EXPECT_TRUE(sink.order.empty());
}

TEST(OnlineCommand, BytesOnTheWire)
{
    struct Case {
        std::string got, want;
    };
    const Case cases[] = {
        {valueCommand("LI", "75"), bytes({'D', 'S', 'L', 'I', '7', '5', 0})},
        {*selectionCommand("LE", 1), bytes({'D', 'S', 'L', 'E', '1', 0})},
        {*selectionCommand("LE", 0), bytes({'D', 'S', 'L', 'E', '0', 0})},
        {*selectionCommand("MO", 12), bytes({'D', 'S', 'M', 'O', '1', '2', 0})},
        {runCommand('A'), bytes({'R', 'P', 'A', 0})},
        {clockCommand({2020, 5, 1, 12, 20, 40}), z("DSTM200501122040")},
        {clockCommand({2009, 12, 31, 0, 0, 9}), z("DSTM091231000009")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << ko::escapeBytes(c.want);
    EXPECT_EQ(clockCommand({2020, 5, 1, 12, 20, 40}).size(), 17u);
    EXPECT_FALSE(selectionCommand("LE", -1)) << "no item selected sends nothing";
}

TEST(OnlineCommand, SentLockedAfterAPurge)
{
    test::FakeOnlinePort port;
    port.feed("stale");
    TSerialStream(&port).sendCommand(valueCommand("LI", "75"));
    EXPECT_EQ(port.writes(), (std::vector<std::string>{bytes({'D', 'S', 'L', 'I', '7', '5', 0})}));
    EXPECT_EQ(port.lockedAtWrite(), (std::vector<bool>{true}));
    EXPECT_FALSE(port.locked());
    EXPECT_EQ(port.purges(), 1);
}

TEST(OnlineCommand, FixedProtocolsOfFirmware11)
{
    test::FakeOnlinePort port;
    port.feed("unread");
    std::vector<std::string> events;
    auto setState = [&](TDevice::TState state) { events.push_back("state " + std::to_string(int(state))); };
    auto wait = [&](int ms, const std::function<void()>& then) {
        events.push_back("wait " + std::to_string(ms));
        then();
    };
    {
        TCommandSender sender(&port);
        for (int i = 0; i < 3; ++i)
            runFixedProtocol(&sender, i, setState, wait);
        sender.flush();
        EXPECT_EQ(port.writes(), (std::vector<std::string>{z("RP0"), z("RP1"), z("RP2")}));
        EXPECT_EQ(port.lockedAtWrite(), (std::vector<bool>{true, true, true}));
        EXPECT_FALSE(port.locked());
        EXPECT_EQ(port.purges(), 3); // each finds its place first, as every exchange does
        EXPECT_EQ(events.size(), 9u);
        EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3),
                  (std::vector<std::string>{"state 5", "wait 2500", "state 2"}));

        // a closed port: the write fails unreported, the states still run
        port.setOpen(false);
        events.clear();
        runFixedProtocol(&sender, 1, setState, wait);
    }
    EXPECT_EQ(port.writes().size(), 3u);
    EXPECT_EQ(events, (std::vector<std::string>{"state 5", "wait 2500", "state 2"}));
}

// A port whose lock another thread (a presence check) can hold.
class SharedPort final : public TOnlinePort {
public:
    bool isOpen() override { return true; }
    void lock() override
    {
        ++lockCalls;
        mutex_.lock();
    }
    void unlock() override { mutex_.unlock(); }
    void purge() override {}
    int write(const char* data, int count) override
    {
        writes.emplace_back(data, std::size_t(count));
        return count;
    }
    int read(void*, int) override { return 0; }
    int inQueue() override { return 0; }
    void waitInput(int) override {}
    void answerMissed(int) override {}

    // holds the lock on a thread of its own from when this returns, for ms or until release(); holding
    // tells whether it still does
    std::thread holdFor(int ms)
    {
        std::promise<void> held;
        auto started = held.get_future();
        released_ = std::promise<void>();
        std::thread holder([this, ms, held = std::move(held), go = released_.get_future()]() mutable {
            std::lock_guard guard(*this);
            holding = true;
            held.set_value();
            go.wait_for(std::chrono::milliseconds(ms));
            writtenWhileHeld = writes.size();
            holding = false;
        });
        started.wait();
        return holder;
    }
    void release() { released_.set_value(); }

    std::vector<std::string> writes; // read once the sender has written them, or under the port's lock
    std::atomic<int> lockCalls{0};
    std::atomic<bool> holding{false};
    std::size_t writtenWhileHeld = 0; // read once the holder has ended

private:
    std::recursive_mutex mutex_;
    std::promise<void> released_;
};

TEST(OnlineCommand, TheSenderNeverWaitsForThePortAndKeepsTheOrder)
{
    SharedPort port;
    std::thread holder;
    {
        TCommandSender sender(&port);
        holder = port.holdFor(10000); // a caller that waits for the lock comes back only when it ends
        sender.send(valueCommand("LI", "75"));
        sender.send(runCommand('A'));
        sender.send(*selectionCommand("LE", 0));
        EXPECT_TRUE(port.holding) << "the caller waited for the lock";
        port.release();
        holder.join();
        EXPECT_EQ(port.writtenWhileHeld, 0u) << "written while the lock was held";
        sender.flush();
        EXPECT_EQ(port.writes, (std::vector<std::string>{z("DSLI75"), z("RPA"), z("DSLE0")}));

        // what is still queued when the sender goes is written first
        holder = port.holdFor(200);
        sender.send(clockCommand({2020, 5, 1, 12, 20, 40}));
    }
    holder.join();
    EXPECT_EQ(port.writes.back(), z("DSTM200501122040"));
}

// A window that closes hands its sender on: it does not wait for the port, and what it queued is still
// written in order. When the port's owner ends the senders handed on, a write under way is waited for and
// the commands not begun are dropped.
TEST(OnlineCommand, AHandedOnSenderLetsItsOwnerGoAtOnce)
{
    using Clock = std::chrono::steady_clock;
    SharedPort port;
    auto writes = [&] {
        std::lock_guard guard(port);
        return port.writes;
    };
    auto handOnWhileHeld = [&](int holdMs, std::vector<std::string> commands) {
        std::thread holder = port.holdFor(holdMs);
        const int locksBefore = port.lockCalls;
        auto sender = std::make_unique<TCommandSender>(&port);
        for (auto& command : commands)
            sender->send(std::move(command));
        while (port.lockCalls == locksBefore) // the first command waits for the port
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        TCommandSender::handOn(std::move(sender));
        EXPECT_TRUE(port.holding) << "the owner waited for the port";
        return holder;
    };

    // held until released, or for long: an owner that waits for the port comes back only then
    std::thread holder = handOnWhileHeld(10000, {valueCommand("LI", "75"), valueCommand("LE", "1")});
    port.release();
    holder.join();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (writes().size() < 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(writes(), (std::vector<std::string>{z("DSLI75"), z("DSLE1")}));

    port.writes.clear();
    holder = handOnWhileHeld(300, {valueCommand("LI", "10"), valueCommand("LE", "2")});
    TCommandSender::finishHandedOn(); // the write under way needs the lock, which the holder lets go after 300 ms
    EXPECT_FALSE(port.holding) << "the write under way was waited for";
    holder.join();
    EXPECT_EQ(port.writes, std::vector<std::string>{z("DSLI10")});
}

} // namespace
