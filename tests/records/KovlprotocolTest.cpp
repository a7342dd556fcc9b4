/*
 * Covers the walk over a measurement protocol's command bytes, and the comparing and copying of
 * protocols. The parser reads one command per call, puts its parameters into shared slots, logs
 * what it saw and moves its offset on, so each call depends on the one before. It works through a
 * pointer to the protocol, which has to outlive it. Comparison runs on the same parser and
 * therefore raises the same errors on bad bytes.
 */
#include "records/Kovlprotocol.h"

#include "support/Errors.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

using verdolux::TProtocol;
using verdolux::TProtocolParser;

namespace {

TProtocol program(std::vector<unsigned char> bytes, const std::string& name = "P")
{
    return TProtocol(name, bytes.data(), static_cast<int>(bytes.size()));
}

} // namespace

// The delay is a 16-bit value, high byte first, times a one-byte factor: 00 0A 02 gives 10 * 2 =
// 20. The offset in the log is that of the command byte. After the last command next keeps
// returning -1 and logs nothing more.
TEST(TProtocolParser, WalksCommandsAndLogsEach)
{
    LogCapture log;
    TProtocol p = program({0x03, 0x05, 0x0C, 0x00, 0x0A, 0x02, 0xFF});
    TProtocolParser parser(&p);
    EXPECT_EQ(parser.next(), 3);
    EXPECT_EQ(parser.param[0], 5);
    EXPECT_EQ(parser.next(), 12);
    EXPECT_EQ(parser.param[0], 20);
    EXPECT_EQ(parser.next(), 255);
    EXPECT_EQ(parser.next(), -1);
    EXPECT_EQ(parser.next(), -1);
    EXPECT_EQ(log.take(), "cmd: 3 offs: 0\nACTION_SET_LED_A  5\n"
                          "cmd: 12 offs: 2\nACTION_DELAY\n"
                          "cmd: 255 offs: 6\nSimple command -> no parameters\n");
}

TEST(TProtocolParser, SetsOnlyTheParametersOfEachCommand)
{
    struct Case {
        std::vector<unsigned char> bytes;
        int command;
        std::vector<int> params; // the six parameters after the command, starting from all 9
        const char* line;
    };
    // Filling the slots with 9 beforehand shows which ones a command leaves alone: command 4 sets
    // only the second slot, so the first keeps its old value. The sampling commands 13 and 16 take
    // eight bytes: two single ones, two unsigned 16-bit values with the high byte first, and two
    // single ones, so 80 00 is 32768. The largest delay is 65535 * 255 = 16711425.
    const Case cases[] = {
        {{3, 200}, 3, {200, 9, 9, 9, 9, 9}, "ACTION_SET_LED_A  200\n"},
        {{4, 7}, 4, {9, 7, 9, 9, 9, 9}, "ACTION_SET_LED_B  7\n"},
        {{5, 1, 2}, 5, {1, 2, 9, 9, 9, 9}, "ACTION_SET_LED_AS  A: 1 B: 2\n"},
        {{19, 3, 4}, 19, {3, 4, 9, 9, 9, 9}, "ACTION_SET_LED_AS  A: 3 B: 4\n"},
        {{9, 5, 6}, 9, {5, 6, 9, 9, 9, 9}, "ACTION_FT_AS  A: 5 B: 6\n"},
        {{17, 7, 8}, 17, {7, 8, 9, 9, 9, 9}, "ACTION_FT_AS  A: 7 B: 8\n"},
        {{10, 1, 2, 3, 4}, 10, {1, 2, 3, 4, 9, 9}, "ACTION_QY_AS\n"},
        {{18, 5, 6, 7, 8}, 18, {5, 6, 7, 8, 9, 9}, "ACTION_QY_AS\n"},
        {{12, 0xFF, 0xFF, 0xFF}, 12, {65535 * 255, 9, 9, 9, 9, 9}, "ACTION_DELAY\n"},
        {{13, 1, 2, 0x01, 0x02, 0x80, 0x00, 5, 6}, 13, {1, 2, 258, 32768, 5, 6}, "ACTION_DMA_MEASURE_AS\n"},
        {{16, 0xFF, 0, 0, 10, 0, 3, 0, 0xFE}, 16, {255, 0, 10, 3, 0, 254}, "ACTION_DMA_MEASURE_AS\n"},
        {{6}, 6, {9, 9, 9, 9, 9, 9}, "Simple command -> no parameters\n"},
        {{7}, 7, {9, 9, 9, 9, 9, 9}, "Simple command -> no parameters\n"},
        {{8}, 8, {9, 9, 9, 9, 9, 9}, "Simple command -> no parameters\n"},
        {{14}, 14, {9, 9, 9, 9, 9, 9}, "Simple command -> no parameters\n"},
        {{15}, 15, {9, 9, 9, 9, 9, 9}, "Simple command -> no parameters\n"},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TProtocol p = program(c.bytes);
        TProtocolParser parser(&p);
        for (int& v : parser.param)
            v = 9;
        // Drops anything logged so far, so that the check below sees only the output of this one
        // call.
        log.take();
        EXPECT_EQ(parser.next(), c.command);
        EXPECT_EQ(std::vector<int>(parser.param, parser.param + 6), c.params);
        // The offset must stand right behind the parameters, or the next call would take a
        // parameter for a command.
        EXPECT_EQ(parser.offset, static_cast<int>(c.bytes.size()));
        EXPECT_EQ(log.take(), "cmd: " + std::to_string(c.command) + " offs: 0\n" + c.line);
        EXPECT_EQ(parser.next(), -1);
    }
}

TEST(TProtocolParser, UnknownAndTruncatedCommandsRaise)
{
    LogCapture log;
    struct Case {
        std::vector<unsigned char> bytes;
        int command;
        int offsetAfter;
    };
    // A known command whose parameters run past the end is reported as unknown too. The offset
    // then stands just behind the command byte, with no parameter consumed: in the last case
    // command 6 takes index 0, command 13 sits at index 1, and the offset stays at 2.
    const Case cases[] = {
        {{11}, 11, 1},
        {{0}, 0, 1},
        {{1}, 1, 1},
        {{2}, 2, 1},
        {{20}, 20, 1},
        {{254}, 254, 1},
        {{3}, 3, 1},                           // parameter missing
        {{12, 0, 1}, 12, 1},                   // delay factor missing
        {{6, 13, 1, 2, 3, 4, 5, 6, 7}, 13, 2}, // sampling run one byte short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TProtocol p = program(c.bytes);
        TProtocolParser parser(&p);
        // Steps over the valid first command so that the failure happens in the middle of a
        // program.
        if (c.bytes[0] == 6)
            parser.next();
        log.take();
        EXPECT_EQ(errorOf([&] { parser.next(); }),
                  "TProtocolParser::next() -> unknown CMD " + std::to_string(c.command));
        EXPECT_EQ(parser.offset, c.offsetAfter);
        EXPECT_EQ(log.take(), "cmd: " + std::to_string(c.command) + " offs: " + std::to_string(c.offsetAfter - 1) +
                                  "\nTProtocolParser::next() -> unknown CMD " + std::to_string(c.command) + "\n");
    }
}

TEST(TProtocolParser, EmptyProgramEndsAtOnceWithoutLogging)
{
    LogCapture log;
    TProtocol empty;
    TProtocolParser parser(&empty);
    EXPECT_EQ(parser.next(), -1);
    EXPECT_EQ(log.take(), "");
}

TEST(TProtocol, Compare)
{
    // The cases below change bytes by index. Delay command 12 sits at 26 with its value at 27 and
    // 28 and its factor at 29. Sampling command 13 sits at 30, with the LEDs at 31 and 32, the
    // interval at 33 and 34, the count at 35 and 36 and the tail at 37 and 38. Command 6 follows
    // at 39 and 255 at 40.
    const std::vector<unsigned char> base = {3, 1, 4,  2, 5, 1,  2, 9, 1, 2,  10, 1, 2, 3,  4, 17,  1, 2, 18, 1,  2,
                                             3, 4, 19, 1, 2, 12, 2, 0, 1, 13, 1,  2, 0, 10, 0, 100, 5, 6, 6,  255};
    struct Case {
        const char* what;
        std::vector<unsigned char> other;
        bool equal;
    };
    auto with = [&](std::initializer_list<std::pair<int, unsigned char>> changes) {
        std::vector<unsigned char> v = base;
        for (auto [index, byte] : changes)
            v[index] = byte;
        return v;
    };
    // Equality needs the same commands in the same order, but only delays and the first four
    // sampling parameters count among the values. Delays are compared as products: 0x0200 * 1 and
    // 0x0100 * 2 are both 512 and equal, while 0x0200 * 2 is 1024 and differs. A program that ends
    // earlier is not equal, even if all its commands match.
    const Case cases[] = {
        {"same", base, true},
        {"LED, flash and set-up parameters differ",
         with({{1, 9},
               {3, 9},
               {5, 9},
               {6, 9},
               {8, 9},
               {9, 9},
               {11, 9},
               {14, 9},
               {16, 9},
               {19, 9},
               {22, 9},
               {24, 9},
               {25, 9}}),
         true},
        {"delay stored differently, same product", with({{27, 1}, {28, 0}, {29, 2}}), true},
        {"delay differs", with({{29, 2}}), false},
        {"sampling LED A differs", with({{31, 9}}), false},
        {"sampling LED B differs", with({{32, 9}}), false},
        {"sampling interval differs", with({{34, 11}}), false},
        {"sampling count differs", with({{36, 101}}), false},
        {"sampling tail differs", with({{37, 0}, {38, 0}}), true},
        {"command differs", with({{39, 7}}), false},
        {"prefix", std::vector<unsigned char>(base.begin(), base.end() - 1), false},
        {"longer",
         [&] {
             auto v = base;
             v.push_back(6);
             return v;
         }(),
         false},
    };
    TProtocol mine = program(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TProtocol other = program(c.other);
        EXPECT_EQ(mine.compare(other), c.equal);
        // The result must not depend on which side is which, above all for the prefix and the
        // longer program.
        EXPECT_EQ(other.compare(mine), c.equal);
    }
    TProtocol empty1, empty2;
    EXPECT_TRUE(empty1.compare(empty2));
    EXPECT_FALSE(empty1.compare(mine));
}

// Both programs agree on their first command, so the comparison reaches byte 11 and raises instead
// of returning false.
TEST(TProtocol, CompareLetsParserErrorsPass)
{
    TProtocol bad = program({3, 1, 11});
    TProtocol good = program({3, 1, 6});
    EXPECT_EQ(errorOf([&] { good.compare(bad); }), "TProtocolParser::next() -> unknown CMD 11");
}

TEST(TProtocol, ConstructorsAndAssignCopyEveryByte)
{
    const unsigned char name[10] = {'O', 'J', 'I', 'P', 0, 0, 0, 0, 0, 0};
    std::vector<unsigned char> bytes = {6, 7, 8};
    // The length is passed along so that the zero padding becomes part of the name.
    TProtocol source(std::string(reinterpret_cast<const char*>(name), 10), bytes.data(), 3);
    bytes[0] = 0; // the protocol holds its own copy
    TProtocol copy;
    copy.assign(source);
    EXPECT_EQ(copy.size(), 3);
    EXPECT_NE(copy.program.data(), source.program.data());
    EXPECT_EQ(copy.program, (std::vector<unsigned char>{6, 7, 8}));
    EXPECT_EQ(copy.name.size(), 10u);
    EXPECT_EQ(copy.name, source.name);

    // Assigning a protocol to itself must not clear the bytes before they are copied.
    copy.assign(copy);
    EXPECT_EQ(copy.size(), 3);
    EXPECT_EQ(copy.program[2], 8);

    TProtocol empty;
    copy.assign(empty);
    EXPECT_EQ(copy.size(), 0);
    EXPECT_TRUE(copy.program.empty());
    EXPECT_EQ(copy.name, "");

    // This constructor takes only a size and provides that many bytes to be filled later; a
    // negative size raises.
    TProtocol sized("file", 4);
    EXPECT_EQ(sized.size(), 4);
    ASSERT_NE(sized.program.data(), nullptr);
    EXPECT_EQ(sized.name, "file");
    EXPECT_EQ(errorOf([] { TProtocol("bad", -1); }), "TProtocol::TProtocol -> invalid size -1");
}

// Copy construction and copy assignment must both duplicate the bytes: a change through either
// copy may not reach the source or the other copy.
TEST(TProtocol, CopiesKeepBytesOfTheirOwn)
{
    TProtocol source = program({3, 1, 6}, "OJIP");
    TProtocol constructed(source);
    TProtocol assigned = program({6});
    assigned = source;
    for (TProtocol* copy : {&constructed, &assigned}) {
        copy->program[1] = 9;
        copy->name = "NPQ";
    }
    EXPECT_EQ(source.program, (std::vector<unsigned char>{3, 1, 6}));
    EXPECT_EQ(source.name, "OJIP");
    EXPECT_EQ(constructed.program, (std::vector<unsigned char>{3, 9, 6}));
    EXPECT_EQ(assigned.program, (std::vector<unsigned char>{3, 9, 6}));
}

// The type is checked before anything changes, so the old program survives the error. This differs
// from TNTable, whose failed assign leaves the table empty.
TEST(TProtocol, AssignFromAnotherClassRaisesAndKeepsTheProtocol)
{
    struct TOther : ko::TPersist {};
    TOther other;
    TProtocol p = program({6});
    EXPECT_EQ(errorOf([&] { p.assign(other); }), "TProtocol::assign -> expected TProtocol got TOther");
    EXPECT_EQ(p.size(), 1);
    EXPECT_EQ(p.program[0], 6);
}
