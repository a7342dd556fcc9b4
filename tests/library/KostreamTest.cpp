/*
 * Pins down three byte streams, one in memory, one on a file and one that replaces a file on
 * commit, by exact bytes, positions and return values. The memory stream carries the tests of the
 * operators and of growth, since its buffer can be compared directly. The file tests each work in
 * a fresh temporary directory, where a writing stream is closed or leaves its scope before the
 * result is read back. The last test races opens against a path that keeps changing its kind,
 * while the main thread watches for an open that hangs.
 */
#include "library/Kostream.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Takes the bytes from the start of the buffer up to the size, wherever the position stands, so a
// stream can be checked right after writing without a seek.
Bytes contents(ko::TMStream& s) { return Bytes(s.data, s.data + s.size()); }

class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a modifiable string;
        // afterwards it holds the real path.
        std::string pattern = (std::filesystem::temp_directory_path() / "kostream-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    // Runs after a failed test as well; every stream a test opened has been closed by then, as
    // they are locals of its body.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string file(const char* name) const { return (dir / name).string(); }

    std::filesystem::path dir;
};

TEST(Kostream, OperatorByteLayout)
{
    // Strings are stored with a closing zero and no length, numbers as their raw little-endian
    // bytes: 1.0f is 0x3F800000 and so gives 0, 0, 0x80, 0x3F. Formatted text and single
    // characters get no closing zero, and formatted text may be long, as the 5000 characters show.
    struct Case {
        void (*write)(ko::TStream&);
        Bytes bytes;
    } cases[] = {
        {[](ko::TStream& s) { s << std::string("abc"); }, {97, 98, 99, 0}},
        {[](ko::TStream& s) { s << std::string(); }, {0}},
        {[](ko::TStream& s) { s << "x"; }, {'x', 0}},
        {[](ko::TStream& s) { s << 1; }, {1, 0, 0, 0}},
        {[](ko::TStream& s) { s << -1; }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {[](ko::TStream& s) { s << 0x12345678; }, {0x78, 0x56, 0x34, 0x12}},
        {[](ko::TStream& s) { s << 1.0f; }, {0, 0, 0x80, 0x3F}},
        {[](ko::TStream& s) { s << -2.0; }, {0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {[](ko::TStream& s) { s << 'A' << static_cast<unsigned char>(200); }, {65, 200}},
        {[](ko::TStream& s) { ko::writeChar(s, '\n'); }, {10}},
        {[](ko::TStream& s) { ko::writeFormat(s, "%d;%s\n", 7, "ab"); }, {'7', ';', 'a', 'b', '\n'}},
        {[](ko::TStream& s) { ko::writeFormat(s, "%s", ""); }, {}},
        {[](ko::TStream& s) { ko::writeFormat(s, "%s", std::string(5000, 'w').c_str()); }, Bytes(5000, 'w')},
        {[](ko::TStream& s) {
             // A lone percent sign at the end of a format is written as it stands, so "%d%" and
             // the regular "%d%%" both give "50%". Plain printf leaves the first form undefined.
             const char* f = "%d%";
             ko::writeFormat(s, f, 50);
         },
         {'5', '0', '%'}},
        {[](ko::TStream& s) {
             const char* f = "%d%%";
             ko::writeFormat(s, f, 50);
         },
         {'5', '0', '%'}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A fresh stream for each case keeps the bytes of one from running into the next.
        ko::TMStream s;
        cases[i].write(s);
        EXPECT_EQ(contents(s), cases[i].bytes) << "case " << i;
    }
}

TEST(Kostream, OperatorsReadBack)
{
    ko::TMStream s;
    s << std::string("abc") << std::string() << -5 << 2.5f << 1e300 << 'z' << static_cast<unsigned char>(255);
    // Reading goes on from the same position as writing, so without this the reads would start at
    // the end.
    s.seek(0, 0);
    // The targets start with values that differ from the expected ones; b in particular shows that
    // reading an empty string clears the old text.
    std::string a = "junk", b = "junk";
    int i = 0;
    float f = 0;
    double d = 0;
    char c = 0;
    unsigned char u = 0;
    s >> a >> b >> i >> f >> d >> c >> u;
    EXPECT_EQ(a, "abc");
    EXPECT_EQ(b, "");
    EXPECT_EQ(i, -5);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(d, 1e300);
    EXPECT_EQ(c, 'z');
    EXPECT_EQ(u, 255);
    EXPECT_TRUE(s.eof());
}

TEST(Kostream, ShortReads)
{
    char unterminated[] = {'a', 'b'};
    // The last argument, 1, lends the buffer: the stream must not free it, which matters here
    // because it lies on the stack.
    ko::TMStream s(unterminated, 2, 1);
    std::string text = "junk";
    s >> text;
    EXPECT_EQ(text, "ab");
    // At the end of the data a string read still empties its target, whereas the number reads
    // below leave theirs alone.
    s >> text;
    EXPECT_EQ(text, "");

    int i = 77;
    float f = 1.5f;
    double d = 2.5;
    s >> i >> f >> d;
    EXPECT_EQ(i, 77);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, 2.5);

    char three[] = {1, 2, 3};
    ko::TMStream partial(three, 3, 1);
    partial >> i; // three bytes do not make an int
    EXPECT_EQ(i, 77);
}

TEST(Kostream, MemoryStreamGrowsOnWrite)
{
    ko::TMStream s;
    char ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(s.write(ten, 10), 10);
    // Growth adds 65535 spare bytes to what the write needs, so the capacity here is 65545 while
    // the size is only 10.
    EXPECT_EQ(s.capacity(), 10 + 65535);
    EXPECT_EQ(s.size(), 10);
    EXPECT_EQ(s.position(), 10);
    EXPECT_EQ(s.seek(0, 0), 0);
    char back[20];
    EXPECT_EQ(s.read(back, 20), 10);
    EXPECT_EQ(Bytes(back, back + 10), Bytes(ten, ten + 10));
    EXPECT_EQ(s.read(back, 20), 0);
    EXPECT_TRUE(s.eof());

    // small writes reallocate only when the capacity is used up: then to count + capacity + 65535
    ko::TMStream big;
    std::vector<char> block(1000, 'x');
    for (int i = 0; i < 67; ++i)
        big.write(block.data(), 1000);
    // The first write makes the capacity 66535, which holds 66 blocks. The 67th would end at
    // 67000, so it reallocates once, to 1000 + 66535 + 65535 = 133070.
    EXPECT_EQ(big.capacity(), 1000 + 65535 + 1000 + 65535);
    EXPECT_EQ(big.size(), 67000);
}

TEST(Kostream, MemoryStreamSeek)
{
    ko::TMStream s;
    // Seeking past the end enlarges the stream itself, with no write needed, and the new bytes
    // read as zero.
    EXPECT_EQ(s.seek(100, 0), 100);
    EXPECT_EQ(s.size(), 100);
    EXPECT_GE(s.capacity(), 100);
    s.seek(0, 0);
    char back[200];
    EXPECT_EQ(s.read(back, 200), 100);
    EXPECT_EQ(Bytes(back, back + 100), Bytes(100, 0));

    // Origins are 0 for the start, 1 for the position and 2 for the end: 100 - 10 = 90, then 90 +
    // 5 = 95. A result below zero is clamped to 0.
    EXPECT_EQ(s.seek(-10, 2), 90);
    EXPECT_EQ(s.seek(5, 1), 95);
    EXPECT_EQ(s.seek(-500, 1), 0);
    EXPECT_EQ(s.seek(3, 7), 0); // an unknown origin keeps the position

    // the gap of a seek past the size reads as zero even where the buffer held content before
    ko::TMStream reused(16);
    std::memset(reused.data, 0x55, 16);
    reused.setSize(4);
    EXPECT_EQ(reused.seek(12, 0), 12);
    EXPECT_EQ(reused.size(), 12);
    EXPECT_EQ(Bytes(reused.data + 4, reused.data + 12), Bytes(8, 0));
}

TEST(Kostream, MemoryStreamSetSizeAndClear)
{
    // A stream made with a number has that many bytes as its size too, not just as its capacity.
    ko::TMStream s(64);
    EXPECT_EQ(s.capacity(), 64);
    EXPECT_EQ(s.size(), 64);
    s.setSize(64); // the capacity itself changes nothing
    EXPECT_EQ(s.size(), 64);
    s.setSize(10);
    EXPECT_EQ(s.size(), 10);
    s.seek(20, 0);
    EXPECT_EQ(s.size(), 20);
    // Shrinking does not pull the position back: it stays at 20, beyond the size of 5. End of file
    // and reads must cope with that, so a read returns 0 rather than a negative count.
    s.setSize(5);
    EXPECT_EQ(s.position(), 20);
    EXPECT_TRUE(s.eof());
    char c;
    EXPECT_EQ(s.read(&c, 1), 0);

    s.clear();
    EXPECT_EQ(s.capacity(), 0);
    EXPECT_EQ(s.size(), 0);
    EXPECT_EQ(s.position(), 0);
    EXPECT_EQ(s.data, nullptr);
    EXPECT_TRUE(s.eof());
}

TEST(Kostream, BorrowedBufferIsCopiedNotReallocated)
{
    char owner[4] = {'a', 'b', 'c', 'd'};
    {
        ko::TMStream s(owner, 4, 1);
        // Moves to the end of the four borrowed bytes, so that the next write cannot fit and the
        // stream has to take memory of its own.
        s.seek(0, 2);
        s << std::string("xyz");
        EXPECT_NE(s.data, owner);
        // The length 8 is given because the text ends in the zero that the string operator wrote,
        // which a plain literal comparison would drop.
        EXPECT_EQ(std::string(s.data, s.size()), std::string("abcdxyz\0", 8));
    } // the stream frees its own copy, not the borrowed buffer
    EXPECT_EQ(std::string(owner, 4), "abcd");

    // With 3 as the last argument the stream takes ownership, so the buffer comes from malloc and
    // the test must not free or use it after the attach below.
    char* adopted = static_cast<char*>(std::malloc(3));
    std::memcpy(adopted, "q\0r", 3);
    ko::TMStream s(adopted, 3, 3);
    std::string text;
    s >> text;
    EXPECT_EQ(text, "q");
    s.attach(nullptr, 0, 3); // frees the adopted buffer (checked by the sanitizer)
    EXPECT_EQ(s.size(), 0);
}

using KostreamFile = TempDir;

TEST_F(KostreamFile, WritesBinaryAndReadsBack)
{
    std::string path = file("lines.txt");
    {
        ko::TFStream out(path, "w");
        ko::writeFormat(out, "one\ntwo %d\n", 2);
        out << 513;
        EXPECT_TRUE(out.close());
    }
    // The text takes 10 bytes and the int 4; 513 is 0x0201, stored as 1, 2, 0, 0. Line feeds stay
    // single bytes.
    EXPECT_EQ(vltest::readFile(path), std::string("one\ntwo 2\n\x01\x02\0\0", 14));

    ko::TFStream in(path.c_str(), "r");
    EXPECT_EQ(in.size(), 14);
    in.seek(10, 0);
    int value = 0;
    in >> value;
    EXPECT_EQ(value, 513);
    // Reading the int moved the position to 14, so four back from there is 10 again.
    EXPECT_EQ(in.seek(-4, 1), 10);
    EXPECT_EQ(in.seek(0, 2), 14);
}

TEST_F(KostreamFile, EofKeepsThePosition)
{
    std::string path = file("two");
    {
        // The inner scope closes the writer, so its bytes are in the file before the reader opens
        // it.
        ko::TFStream out(path, "w");
        out << 'a' << 'b';
    }
    ko::TFStream in(path, "r");
    in.seek(1, 0);
    // Asking for the end must not consume anything: the position is still 1 afterwards and the
    // next read gets 'b'.
    EXPECT_FALSE(in.eof());
    EXPECT_EQ(in.position(), 1);
    char c = 0;
    in >> c;
    EXPECT_EQ(c, 'b');
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(in.position(), 2);
}

// Pieces larger than the stream's buffer, a part written later in a gap, and the target untouched until
// the commit; a stream that goes without one leaves the old file and nothing beside it.
TEST_F(KostreamFile, AtomicStreamReplacesTheFileOnlyWhenCommitted)
{
    const std::string path = file("export.txt");
    std::ofstream(path) << "old";
    const std::string big(100000, 'x');
    {
        ko::TAtomicFStream out(path);
        out.seek(3, 0); // the head comes last
        ko::writeFormat(out, "%s", big.c_str());
        EXPECT_EQ(out.size(), 100003);
        EXPECT_EQ(out.seek(0, 0), 0);
        // Fills the gap left at the start. The position moves to 3, but the size stays at 3 +
        // 100000.
        EXPECT_EQ(out.write("abc", 3), 3);
        EXPECT_EQ(out.position(), 3);
        EXPECT_EQ(vltest::readFile(path), "old") << "nothing replaced before the commit";
        ASSERT_TRUE(out.commit()) << out.error();
    }
    EXPECT_EQ(vltest::readFile(path), "abc" + big);
    {
        ko::TAtomicFStream out(path);
        // No commit follows, so leaving the scope discards these bytes.
        out.write("lost", 4);
    }
    EXPECT_EQ(vltest::readFile(path), "abc" + big);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file left";

    // A folder that does not exist raises no exception here, unlike with TFStream: the write
    // returns 0, the commit fails and error() tells why. Only the start of the message is
    // compared, as the system's own text follows it.
    ko::TAtomicFStream nowhere(file("missing/x.txt"));
    EXPECT_EQ(nowhere.write("x", 1), 0);
    EXPECT_FALSE(nowhere.commit());
    EXPECT_EQ(nowhere.error().rfind("Cannot write file '" + file("missing/x.txt") + "': ", 0), 0u) << nowhere.error();
}

// Positions are ints: a stream that would pass the largest fails, and the commit with it.
TEST_F(KostreamFile, AtomicStreamFailsPastTheLargestPosition)
{
    const std::string path = file("large.txt");
    const struct {
        const char* what;
        std::function<void(ko::TStream&)> write;
    } cases[] = {
        {"a write across it", [](ko::TStream& s) { s.seek(INT_MAX - 2, 0), s.write("12345", 5); }},
        {"a seek past it", [](ko::TStream& s) { s.seek(INT_MAX - 2, 0), s.seek(5, 1), s.write("1", 1); }},
        {"a write after it", [](ko::TStream& s) { s.write("head", 4), s.seek(INT_MAX, 0), s.write("x", 1); }},
    };
    for (const auto& c : cases) {
        {
            std::ofstream(path) << "old";
        }
        ko::TAtomicFStream out(path);
        c.write(out);
        // The failure sticks: a later small write is refused too, and the first reason is still
        // the one reported.
        EXPECT_EQ(out.write("more", 4), 0) << c.what;
        EXPECT_FALSE(out.commit()) << c.what;
        EXPECT_EQ(out.error(), "Cannot write file '" + path + "': File too large") << c.what;
        EXPECT_EQ(vltest::readFile(path), "old") << c.what;
        // The stream still exists at this point, so the temporary file must be gone once the
        // commit has failed, not just after destruction.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << c.what << ": no temporary file";
    }
}

TEST_F(KostreamFile, OpenRefusesMissingFilesAndDirectories)
{
    std::string missing = file("missing.dat");
    for (const std::string& path : {missing, dir.string(), file("no/such/folder.dat")}) {
        // Reading is what fails for a missing file, since "w" would create it; the directory and
        // the path in a missing folder are refused for writing.
        const char* mode = path == missing ? "r" : "w";
        try {
            ko::TFStream s(path, mode);
            ADD_FAILURE() << path;
        } catch (const ko::Exception& e) {
            EXPECT_EQ(e.message(), "TFStream::open -> Cannot open file '" + path + "'");
        }
    }
    ko::TFStream s;
    EXPECT_FALSE(s.isOpen());
    // POSIX lets a directory be opened for reading, so the stream has to refuse it by itself. The
    // failed open leaves the stream closed and usable, and closing it then still succeeds.
    EXPECT_THROW(s.open(dir.c_str(), "r"), ko::Exception);
    EXPECT_FALSE(s.isOpen());
    EXPECT_TRUE(s.close());
}

TEST_F(KostreamFile, OpenNeverWaitsForAFifoPutInTheFilesPlace)
{
    const std::string fifo = file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A plain open of a fifo blocks until the other end is opened, and nobody opens it here, so a
    // waiting open would hang the test at this point.
    for (const char* mode : {"r", "w"})
        EXPECT_THROW(ko::TFStream(fifo, mode), ko::Exception) << mode;

    // The path turns into the fifo and back while files are opened there, as a file swapped by someone
    // else between a check and the open would.
    const std::string path = file("doc.dat");
    constexpr int kOpens = 3000;
    std::atomic<bool> stop{false};
    std::atomic<int> opens{0};
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        const std::string staged = file("staged");
        // Each round prepares the next form under another name and renames it over the path. The
        // rename is atomic, so once the first is done the path always exists, as the fifo on even
        // rounds and as an empty file on odd ones.
        for (unsigned i = 0; !stop; ++i) {
            if (i % 2 == 0)
                ::link(fifo.c_str(), staged.c_str());
            else
                ::close(::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
            ::rename(staged.c_str(), path.c_str());
        }
    });
    std::thread opener([&] {
        for (int i = 0; i < kOpens && !stop; ++i) {
            // Both outcomes are fine and count as progress: the file opens, the fifo or a path not
            // yet there throws. An exception leaving the thread would end the whole program.
            try {
                ko::TFStream s(path, "r");
            } catch (const ko::Exception&) {
            }
            ++opens;
        }
        done = true;
    });
    // An open that makes no progress for seconds is waiting for a writer of the fifo: one releases it.
    bool hung = false;
    // No count equals -1, so the first pass always starts the clock afresh.
    int seen = -1;
    auto progress = std::chrono::steady_clock::now();
    while (opens < kOpens && !hung) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto now = std::chrono::steady_clock::now();
        if (opens != seen) {
            seen = opens;
            progress = now;
        } else if (now - progress > std::chrono::seconds(2)) {
            // Opening a fifo for writing without blocking fails unless a reader is there. Success
            // after two seconds without progress therefore shows an open stuck on it, and also
            // lets that open go on. A failure means mere slowness, and the clock restarts.
            int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            hung = writer >= 0;
            if (writer >= 0)
                ::close(writer);
            progress = now;
        }
    }
    // Has to come before the joins, as the swapper loops until it is set. An opener blocked inside
    // an open cannot see it, hence the loop below that waits for done.
    stop = true;
    while (!done) { // an opener that waits again is let go the same way
        if (int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
            ::close(writer);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    opener.join();
    swapper.join();
    EXPECT_FALSE(hung) << "an open waited on the fifo after " << opens << " opens";
}

} // namespace
