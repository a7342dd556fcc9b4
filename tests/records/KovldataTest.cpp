/*
 * Checks the walk over a measurement image, a plain run of records that each start with an id
 * byte, and the storing and joining of such images. Most parse tests hand the walk a set of
 * closures that write each call down as text, so one list of strings shows the decoded values and
 * their order. When the walk meets an unknown or cut-off record it raises an error and tries to
 * leave the whole image in an error file. The tests that look at this file redirect the state
 * folder through an environment variable, which holds for the whole process until the fixture
 * clears it again.
 */
#include "records/Kovldata.h"

#include "support/Errors.h"
#include "support/LogCapture.h"
#include "tools/devsim/ImageBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using verdolux::TVlData;
using verdolux::TVlDataEvent;
using vltest::ImageBuilder;

namespace {

// Arguments pass through C varargs, so only plain numbers fit here: small integers arrive as int
// and floats as double. Results are cut at 255 characters, which is why longer byte lists are put
// together by appending one short piece per byte.
std::string str(const char* format, auto... args)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// Every closure assigned; each call is written down as text.
struct Recorder {
    std::vector<std::string> calls;
    TVlDataEvent event;

    // The closures hold a reference to this object's own list. A closure copied into another event
    // still writes here, so the recorder must outlive it, and a copied recorder would go on
    // filling the list of the first one.
    Recorder()
    {
        auto& c = calls;
        event.onBegin = [&c] { c.push_back("begin"); };
        event.onTime = [&c](const verdolux::TVerdoTime* t) { c.push_back(str("time(%08x)", *t)); };
        event.onFo = [&c](int a, int b) { c.push_back(str("Fo(%d,%d)", a, b)); };
        event.onFt = [&c](int a, int b) { c.push_back(str("Ft(%d,%d)", a, b)); };
        event.onQY = [&c](int a, int b, int d, int e) { c.push_back(str("QY(%d,%d,%d,%d)", a, b, d, e)); };
        event.onProtocol = [&c](verdolux::TProtocol* p) {
            std::string name;
            // Zero bytes in the name are shown as dots, which makes padding and zeros in the
            // middle visible in the expected text.
            for (char ch : p->name)
                name += ch ? ch : '.';
            std::string bytes;
            for (unsigned char byte : p->program)
                bytes += str(" %02x", byte);
            c.push_back("protocol(" + name + ":" + bytes + ")");
        };
        event.onData = [&c](int id, const unsigned char* b, int n) {
            std::string bytes;
            for (int i = 0; i < n; ++i)
                bytes += str(" %02x", b[i]);
            c.push_back(str("data(%d,%d:", id, n) + bytes + ")");
        };
        event.onPRI = [&c](int a, int b) { c.push_back(str("PRI(%d,%d)", a, b)); };
        event.onNDVI = [&c](int a, int b) { c.push_back(str("NDVI(%d,%d)", a, b)); };
        event.on4Led = [&c](int a, int b, int d, int e) { c.push_back(str("4Led(%d,%d,%d,%d)", a, b, d, e)); };
        event.onOD = [&c](int id, int a, int b, int d) { c.push_back(str("OD(%d,%d,%d,%d)", id, a, b, d)); };
        // The value is printed as the integer it arrives as, even where its bytes are those of a
        // float: 00 00 80 3F gives 1065353216, the bits of 1.0f.
        event.onN = [&c](int t, int v) { c.push_back(str("N(%d,%d)", t, v)); };
        event.onFloat = [&c](int id, float v) { c.push_back(str("float(%d,%g)", id, v)); };
        event.onPAR = [&c](int id, int a, int b, int v) { c.push_back(str("PAR(%d,%d,%d,%d)", id, a, b, v)); };
        event.onALAI = [&c](int id, int a, int b, int d, int v) {
            c.push_back(str("ALAI(%d,%d,%d,%d,%d)", id, a, b, d, v));
        };
        event.onBWI = [&c](int r, int b, int f, int m) { c.push_back(str("BWI(%d,%d,%d,%d)", r, b, f, m)); };
        event.onGPS = [&c](const verdolux::TCoordinate* lon, const verdolux::TCoordinate* lat) {
            c.push_back(str("GPS(%d %.4f %c,%d %.4f %c)", lon->degrees, lon->minutes, lon->hemisphere, lat->degrees,
                            lat->minutes, lat->hemisphere));
        };
        event.onLight = [&c](unsigned char t, std::uint16_t w, unsigned char p, int i) {
            c.push_back(str("light(%d,%d,%d,%d)", t, w, p, i));
        };
        event.onEnd = [&c] { c.push_back("end"); };
    }
};

TVlData image(const std::vector<unsigned char>& bytes)
{
    ImageBuilder b;
    b.bytes = bytes;
    return TVlData(b.bytes);
}

// Expects a walk without errors; an error raised inside leaves through here and fails the calling
// test.
std::vector<std::string> parse(const std::vector<unsigned char>& bytes)
{
    TVlData data = image(bytes);
    Recorder r;
    data.parseData(r.event);
    return r.calls;
}

// A file that is missing or cannot be opened gives an empty vector, the same as an empty file.
std::vector<unsigned char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// Byte order differs between records. Most integers have the high byte first, so 01 2C is 300, but
// the floats of ids 48 to 52, the value of id 18 and the last field of id 96 have the low byte
// first. The time record holds two high-byte-first words with the low word in front: 12 34 56 78
// becomes 0x56781234. Ids 2 to 4 carry unsigned 16-bit values, while ids 10 to 12 carry signed
// 32-bit ones, where FF FF FF FF is -1.
TEST(TVlDataParse, EveryRecordIdCallsItsClosure)
{
    struct Case {
        std::vector<unsigned char> bytes;
        std::string call;
    };
    // A protocol record has ten name bytes, a two-byte count and then that many program bytes. A
    // GPS coordinate takes four bytes, longitude first: ten-thousandths of a minute, hundredths,
    // whole minutes with the hemisphere in the top bit, and degrees. So 19 32 85 0E reads as
    // 0.0025 + 0.50 + 5 minutes, top bit set for W, and 14 degrees. In id 65 the 16-bit value
    // comes before the two single bytes, although the closure receives it last.
    const Case cases[] = {
        {{1, 0x12, 0x34, 0x56, 0x78}, "time(56781234)"},
        {{2, 0, 1, 0, 2, 0xFF, 0xFF, 1, 0}, "QY(1,2,65535,256)"},
        {{3, 0x01, 0x02, 0x80, 0x00}, "Fo(258,32768)"},
        {{4, 0, 5, 0, 6}, "Ft(5,6)"},
        {{7, 'O', 'J', 'I', 'P', 0, 0, 0, 0, 0, 0, 0, 3, 3, 5, 0xFF}, "protocol(OJIP......: 03 05 ff)"},
        {{7, 'A', 0, 'B', 0, 0, 0, 0, 0, 0, 'Z', 0, 0}, "protocol(A.B......Z:)"},
        {{8, 0, 2, 0xAB, 0xCD}, "data(8,2: ab cd)"},
        {{13, 0, 0}, "data(13,0:)"},
        {{10, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF}, "Fo(256,-1)"},
        {{11, 0, 1, 0, 0, 0, 0, 0, 7}, "Ft(65536,7)"},
        {{12, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0x80, 0, 0, 0}, "QY(1,2,3,-2147483648)"},
        {{16, 0, 10, 0, 20}, "PRI(10,20)"},
        {{17, 0, 30, 0, 40}, "NDVI(30,40)"},
        {{18, 0x07, 0x01, 0x00, 0x00, 0x00}, "N(7,1)"},
        {{18, 0x02, 0x00, 0x00, 0x80, 0x3F}, "N(2,1065353216)"},
        {{19, 0, 1, 0, 2, 0, 3, 0, 4}, "4Led(1,2,3,4)"},
        {{20, 0xFF, 0xFF, 0xFF, 0xFE}, "float(20,-2)"},
        {{21, 1, 2, 45, 0, 0, 0x01, 0xF4}, "ALAI(21,1,2,45,500)"},
        {{22, 0, 0, 90, 0, 1, 0, 0}, "ALAI(22,0,0,90,65536)"},
        {{23, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}, "BWI(3,1,2,3)"},
        {{32, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}, "OD(32,1,2,3)"},
        {{33, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6}, "OD(33,4,5,6)"},
        {{48, 0x00, 0x00, 0x80, 0x3F}, "float(48,1)"},
        {{49, 0x00, 0x00, 0x40, 0x40}, "float(49,3)"},
        {{50, 0x00, 0x00, 0x00, 0xBF}, "float(50,-0.5)"},
        {{51, 0x00, 0x00, 0x00, 0x00}, "float(51,0)"},
        {{52, 0x00, 0x00, 0x20, 0x41}, "float(52,10)"},
        {{64, 0x01, 0x2C}, "PAR(64,0,0,300)"},
        {{65, 0x01, 0x2C, 0x03, 0x04}, "PAR(65,3,4,300)"},
        {{66, 0xFF, 0xFF, 9, 8}, "PAR(66,9,8,65535)"},
        {{80, 0x19, 0x32, 0x85, 0x0E, 0x00, 0x00, 0x32, 0x31}, "GPS(14 5.5025 W,49 50.0000 N)"},
        {{80, 0x63, 0x63, 0x7F, 0xFF, 0x01, 0x00, 0x80, 0x00}, "GPS(255 127.9999 E,0 0.0001 S)"},
        {{96, 0x02, 0x02, 0x9C, 0x32, 0xE8, 0x03, 0x00, 0x00}, "light(2,668,50,1000)"},
        {{130, 1, 2, 3, 4, 5, 6, 7, 8}, "data(130,8: 01 02 03 04 05 06 07 08)"},
        {{131, 1, 2, 3, 4}, "data(131,4: 01 02 03 04)"},
        {{132, 4, 3, 2, 1}, "data(132,4: 04 03 02 01)"},
        {{138, 0, 0, 0, 0, 0, 0, 0, 9}, "data(138,8: 00 00 00 00 00 00 00 09)"},
        {{139, 9, 0, 0, 0, 0, 0, 0, 0}, "data(139,8: 09 00 00 00 00 00 00 00)"},
        {{140, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
         "data(140,16: 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(parse(c.bytes), (std::vector<std::string>{"begin", c.call, "end"}));
    }
    // the same records one after the other keep their order and positions
    std::vector<unsigned char> all;
    std::vector<std::string> expected{"begin"};
    // Joined together, a record that consumed one byte too many or too few would make the walk
    // take a payload byte for the next id.
    for (const Case& c : cases) {
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
        expected.push_back(c.call);
    }
    expected.push_back("end");
    EXPECT_EQ(parse(all), expected);
}

TEST(TVlDataParse, EmptyImageCallsOnlyBeginAndEnd)
{
    LogCapture log;
    EXPECT_EQ(parse({}), (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(log.take(), "TVlData::parse()\n");
}

// The number in the log counts the time records from 0 and is not their value: times 1 and 2 are
// logged as 0 and 1, and the Fo record between them does not count. The lines appear even though
// no closure is assigned.
TEST(TVlDataParse, LogsTimeRecordsInOrder)
{
    LogCapture log;
    ImageBuilder b;
    b.time(1).fo(1, 2).time(2);
    TVlData data(b.bytes);
    TVlDataEvent none;
    data.parseData(none);
    EXPECT_EQ(log.take(), "TVlData::parse()\nID_TIME 0\nID_TIME 1\n");
}

// The only assigned closure belongs to the last record, so it is reached with the right values
// only if each record before it was skipped by its exact length, whether that length is fixed or
// stored in the record.
TEST(TVlDataParse, UnassignedClosuresStillConsumeTheirRecords)
{
    ImageBuilder b;
    b.protocol("OJIP", {6, 6, 6})
        .block(8, {1, 2, 3, 4, 5})
        .block(13, {7})
        .fixed(140, std::vector<unsigned char>(16, 0xEE))
        .gps(1, 2, 3, false, 4, 5, 6, false)
        .fo(11, 12);
    TVlData data(b.bytes);
    Recorder r;
    TVlDataEvent onlyFo;
    onlyFo.onFo = r.event.onFo;
    data.parseData(onlyFo);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"Fo(11,12)"}));
}

TEST(TVlDataParse, ProtocolOutlivesTheImage)
{
    verdolux::TProtocol kept;
    {
        ImageBuilder b;
        b.protocol("OJIP", {3, 1, 6});
        TVlData data(b.bytes);
        TVlDataEvent e;
        // The protocol is copied during the call, and the inner block then destroys the image and
        // the builder before the copy is checked.
        e.onProtocol = [&](verdolux::TProtocol* p) { kept.assign(*p); };
        data.parseData(e);
    }
    // The length is given because a string built from the bare literal would stop at the first
    // zero, while the stored name keeps all ten bytes.
    EXPECT_EQ(kept.name, std::string("OJIP\0\0\0\0\0\0", 10));
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept.program[2], 6);
}

// An error raised by a closure passes through the walk with its text unchanged. Neither the
// following Ft record nor the end closure is reached, and the replaced Fo closure records nothing,
// which leaves only begin.
TEST(TVlDataParse, ClosureErrorsLeaveTheWalk)
{
    ImageBuilder b;
    b.fo(1, 2).ft(3, 4);
    TVlData data(b.bytes);
    Recorder r;
    r.event.onFo = [](int, int) { ko::logError("stop"); };
    EXPECT_EQ(errorOf([&] { data.parseData(r.event); }), "stop");
    EXPECT_EQ(r.calls, (std::vector<std::string>{"begin"}));
}

// Gives each test its own state folder, so that error files land there and not in the user's. The
// names here must match what the parser uses: the Verdolux folder below XDG_STATE_HOME and
// error-data.bin inside it.
class TVlDataFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char dir[] = "/tmp/vl-work-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        work_ = dir;
        setenv("XDG_STATE_HOME", work_.c_str(), 1);
        std::string sub = work_ + "/Verdolux";
        // Access for the owner only: a folder that others may write to is refused by the parser,
        // as a later test shows.
        mkdir(sub.c_str(), 0700);
        errorFile_ = sub + "/error-data.bin";
    }
    void TearDown() override
    {
        unsetenv("XDG_STATE_HOME");
        std::remove(errorFile_.c_str());
        // rmdir removes only empty folders, so the file goes first, then the inner folder, then
        // the outer one. A test that creates further files must delete them itself.
        rmdir((work_ + "/Verdolux").c_str());
        rmdir(work_.c_str());
    }
    std::string work_;
    std::string errorFile_;
};

TEST_F(TVlDataFailure, UnknownAndTruncatedRecordsWriteTheImageAndRaise)
{
    struct Case {
        std::vector<unsigned char> bytes;
        std::string error;
        std::vector<std::string> calls; // closures called before the failure
    };
    // The number after "on" is the index of the failing id plus one: in the second case the bad
    // byte 5 sits at index 5 and is reported as 6. Truncated records report the position of their
    // id too, not the place where the bytes ran out. No closure is called for a partial record,
    // and the end closure is not called after a failure.
    const Case cases[] = {
        {{0}, "unknown ID 0 on 1", {"begin"}},
        {{3, 0, 1, 0, 2, 5}, "unknown ID 5 on 6", {"begin", "Fo(1,2)"}},
        {{3, 0, 1, 0, 2, 255, 1, 2}, "unknown ID 255 on 6", {"begin", "Fo(1,2)"}},
        {{3, 0, 1, 0, 2, 1, 0x12, 0x34}, "truncated ID 1 on 6", {"begin", "Fo(1,2)"}},
        {{140, 1, 2, 3}, "truncated ID 140 on 1", {"begin"}},
        {{7, 'A', 'B'}, "truncated ID 7 on 1", {"begin"}},
        {{7, 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 6, 6}, "truncated ID 7 on 1", {"begin"}},
        {{8, 0}, "truncated ID 8 on 1", {"begin"}},
        {{13, 0xFF, 0xFF, 1, 2}, "truncated ID 13 on 1", {"begin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Without this, a file left by the previous case could hide that nothing was written.
        std::remove(errorFile_.c_str());
        TVlData data = image(c.bytes);
        Recorder r;
        EXPECT_EQ(errorOf([&] { data.parseData(r.event); }), "TVlData::parseData() -> " + c.error);
        EXPECT_EQ(r.calls, c.calls);
        EXPECT_EQ(fileBytes(errorFile_), c.bytes);
    }
}

TEST(TVlDataStore, WriteReadRoundTripAndLayout)
{
    TVlData data = image({1, 2, 3});
    data.modified = true;
    ko::TMStream s;
    data.write(s);
    // The layout is a four-byte length, low byte first, followed by the image bytes; an empty
    // image is just the four length bytes.
    EXPECT_EQ(std::vector<unsigned char>(s.data, s.data + s.size()), (std::vector<unsigned char>{3, 0, 0, 0, 1, 2, 3}));
    // Writing does not clear the flag, so whoever saves the image has to reset it.
    EXPECT_TRUE(data.modified);
    s.seek(0, 0);
    TVlData back;
    back.read(s);
    ASSERT_EQ(back.length(), 3);
    EXPECT_EQ(std::vector<unsigned char>(back.data.begin(), back.data.begin() + 3),
              (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_FALSE(back.modified);

    ko::TMStream empty;
    TVlData none;
    none.write(empty);
    EXPECT_EQ(empty.size(), 4);
}

TEST(TVlDataStore, ReadRefusesLengthsTheStreamDoesNotHold)
{
    struct Case {
        std::vector<unsigned char> bytes;
        std::string error;
    };
    // The length is checked against the bytes the stream still holds: 4 is refused because only 3
    // follow, and 00 00 00 7F asks for 2130706432. The last case ends inside the length field
    // itself and gets a different error.
    const Case cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF}, "TVlData::read -> invalid length -1"},
        {{4, 0, 0, 0, 1, 2, 3}, "TVlData::read -> invalid length 4"},
        {{0, 0, 0, 0x7F}, "TVlData::read -> invalid length 2130706432"},
        {{1, 0}, "TVlData::read -> unexpected end of stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TVlData data = image({9, 9});
        std::vector<unsigned char> bytes = c.bytes;
        ko::TMStream s(bytes.data(), static_cast<int>(bytes.size()), 0);
        EXPECT_EQ(errorOf([&] { data.read(s); }), c.error);
        // The two bytes held before are gone as well, so a failed read leaves an empty image and
        // not the old one.
        EXPECT_EQ(data.length(), 0);
        EXPECT_TRUE(data.data.empty());
    }
}

TEST(TVlDataAppend, JoinsImages)
{
    TVlData data = image({1, 2});
    TVlData other = image({3});
    EXPECT_TRUE(data.append(other));
    EXPECT_TRUE(data.modified);
    ASSERT_EQ(data.length(), 3);
    EXPECT_EQ(std::vector<unsigned char>(data.data.begin(), data.data.begin() + 3),
              (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(other.length(), 1);
    EXPECT_FALSE(other.modified);

    // Source and target are the same object, so the bytes being copied belong to the buffer that
    // grows; the result must be the image twice.
    EXPECT_TRUE(data.append(data));
    ASSERT_EQ(data.length(), 6);
    EXPECT_EQ(std::vector<unsigned char>(data.data.begin(), data.data.begin() + 6),
              (std::vector<unsigned char>{1, 2, 3, 1, 2, 3}));

    TVlData empty;
    TVlData fresh = image({5});
    EXPECT_TRUE(fresh.append(empty));
    // Appending an empty image still counts as a change, although the bytes stay the same.
    EXPECT_TRUE(fresh.modified);
    EXPECT_EQ(fresh.length(), 1);

    struct TOther : ko::TStorable {
        void write(ko::TStream&) override {}
        void read(ko::TStream&) override {}
    } notAnImage;
    TVlData kept = image({5});
    // Another storable type is answered with false instead of an error, and the image stays
    // untouched.
    EXPECT_FALSE(kept.append(notAnImage));
    EXPECT_FALSE(kept.modified);
    EXPECT_EQ(kept.length(), 1);
}

TEST_F(TVlDataFailure, AFifoAtTheErrorFileIsRefusedNotWrittenInto)
{
    // more than a pipe holds: a write into the fifo would block the parse for good
    ASSERT_EQ(mkfifo(errorFile_.c_str(), 0600), 0);
    std::vector<unsigned char> bytes(256 << 10, 0);
    TVlData data = image(bytes);
    TVlDataEvent none;
    LogCapture log;
    EXPECT_EQ(errorOf([&] { data.parseData(none); }), "TVlData::parseData() -> unknown ID 0 on 1");
    // The failed write is only logged, after the parse error, and does not replace it: the caller
    // still receives the unknown ID.
    EXPECT_EQ(log.take(), "TVlData::parse()\nTVlData::parseData() -> unknown ID 0 on 1\n"
                          "TVlData::parseData -> Cannot write file '" +
                              errorFile_ + "': not a regular file\n");
    struct stat st {};
    // lstat looks at the entry itself, which must still be the fifo; opening it to read its
    // content could block.
    ASSERT_EQ(lstat(errorFile_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(TVlDataFailure, AnUnusableWorkFolderLogsTheFailureAfterTheParseError)
{
    chmod((work_ + "/Verdolux").c_str(), 0777); // group- and world-writable: not used
    TVlData data = image({0});
    TVlDataEvent none;
    LogCapture log;
    EXPECT_EQ(errorOf([&] { data.parseData(none); }), "TVlData::parseData() -> unknown ID 0 on 1");
    EXPECT_EQ(log.take(), "TVlData::parse()\nTVlData::parseData() -> unknown ID 0 on 1\n"
                          "TVlData::parseData -> Cannot write file 'error-data.bin': the work folder cannot be used\n");
    // Nothing may appear at the usual path when the folder is refused.
    EXPECT_TRUE(fileBytes(errorFile_).empty());
    chmod((work_ + "/Verdolux").c_str(), 0700);
}

TEST_F(TVlDataFailure, TheErrorFileIsReplacedWholeNotWrittenInPlace)
{
    // the last copy, also reachable under another name: a write in place would change both
    {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the link is made.
        std::ofstream(errorFile_) << "the last image, longer than the new one";
    }
    const std::string other = work_ + "/linked.bin";
    ASSERT_EQ(link(errorFile_.c_str(), other.c_str()), 0);
    TVlData data = image({0});
    TVlDataEvent none;
    EXPECT_EQ(errorOf([&] { data.parseData(none); }), "TVlData::parseData() -> unknown ID 0 on 1");
    EXPECT_EQ(fileBytes(errorFile_), std::vector<unsigned char>{0});
    // The second name still leads to the old 39 bytes, which shows that the error file became a
    // new file under the old name.
    EXPECT_EQ(fileBytes(other).size(), 39u);
    std::remove(other.c_str());
}

// Checks the payload size in the table of kinds against what the walk consumes. Were the walk to
// take fewer bytes than stated, it would meet a zero byte as an id and raise; were it to take
// more, it would run into the second record.
TEST_F(TVlDataFailure, EveryKindReadsExactlyThePayloadItsIdFixes)
{
    int kinds = 0;
    for (int id = 0; id < 256; ++id) {
        const verdolux::TRecordKind* kind = verdolux::recordKind(id);
        if (!kind)
            continue;
        ++kinds;
        SCOPED_TRACE(kind->name);
        EXPECT_EQ(int(kind->id), id);
        // zero bytes: a sized record then carries a length of 0
        std::vector<unsigned char> record(size_t(1 + kind->payload), 0);
        record[0] = static_cast<unsigned char>(id);
        std::vector<unsigned char> twice = record;
        twice.insert(twice.end(), record.begin(), record.end());
        EXPECT_EQ(parse(twice).size(), 4u); // begin, the two records, end
        // One byte short of the stated size must already count as truncated. The failure writes an
        // error file, which is why this test uses the fixture.
        record.pop_back();
        TVlData cut = image(record);
        TVlDataEvent none;
        EXPECT_EQ(errorOf([&] { cut.parseData(none); }), str("TVlData::parseData() -> truncated ID %d on 1", id));
    }
    // The same 36 ids appear in the table of closure calls above; a new kind needs a row there and
    // a higher count here.
    EXPECT_EQ(kinds, 36);
}
