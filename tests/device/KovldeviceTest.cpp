/*
 * Runs TVerdolux and plain TVlDevice objects against a simulated device and checks what they
 * return, what they log and which commands reach the far end. The fixture opens a log, starts a
 * Simulator and opens the port on its path; connect() then builds a device object, whose
 * constructor already exchanges commands over that port. A test usually queues faults for a
 * command, calls the device and compares the result with the simulator's memory image, its list of
 * received commands and the log text. Anything the constructor asks for, such as the calibration
 * table or the used memory, has to be set on the simulator before connect().
 */
#include "device/Kovldevice.h"

#include "document/Kovlrecord.h"
#include "library/Kolog.h"
#include "platform/Thread.h"
#include "support/Files.h"
#include "support/TestPoster.h"
#include "tools/devsim/ImageBuilder.h"
#include "tools/devsim/Simulator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <unistd.h>

using namespace verdolux;
using ko::Ref;
using namespace std::chrono_literals;
using verdolux::devsim::Fault;
using verdolux::devsim::Simulator;
namespace fs = std::filesystem;

namespace {

// SetUp gives this rate to the simulator and to the port, since both ends have to agree.
constexpr int kFast = 921600;

std::vector<std::uint8_t> measurements(int pairs)
{
    vltest::ImageBuilder b;
    // The day runs from 1 to 28 and starts again, so any count gives valid May dates. The first
    // fo() argument rises by one per pair, so the content differs along the image and a misplaced
    // block shows up in a comparison.
    for (int i = 0; i < pairs; ++i)
        b.time(2024, 5, 1 + i % 28, 12, 30, 0).fo(1000 + unsigned(i), 50);
    return std::vector<std::uint8_t>(b.bytes.begin(), b.bytes.end());
}

// A simulated device on the far end of a port, fast timings, a private log and work folder.
class Driver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run side by side apart. Tests within one
        // process share the path, so what an earlier one left is removed first.
        dir = fs::path(::testing::TempDir()) / ("vldevice-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        // The raw copy of a download is read back from state/Verdolux/output.bin below this
        // folder, so XDG_STATE_HOME has to point here before a device downloads.
        fs::create_directories(dir / "state");
        fs::permissions(dir / "state", fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        logPath = (dir / "test.log").string();
        ko::logOpen(logPath.c_str());

        devsim::Config c;
        c.baud = kFast;
        c.version = "1.3.1.6";
        // Differs from 1024, the size a device object reports when nothing answered, so a test can
        // tell a size that was read from the fallback.
        c.memorySize = 4096;
        c.image = measurements(60); // 600 bytes
        sim = std::make_unique<Simulator>(c);
        port.setTimeouts(TCommTimeouts{100, 1, 1000, 1, 1000});
        // The simulator has to exist first, because its path is what the port opens. A failed
        // assertion here keeps the test body from running, while TearDown still runs.
        ASSERT_TRUE(port.open(sim->path().c_str(), ("baud=" + std::to_string(kFast)).c_str()));
    }
    void TearDown() override
    {
        // The port lets go of the simulator's path before the simulator ends, and the log is
        // closed before its folder is removed.
        port.close();
        sim.reset();
        ko::logClose();
        fs::remove_all(dir);
    }
    std::string log() const { return vltest::readFile(logPath); }
    // Searches the whole log of the current test, so a text written by an earlier step also
    // counts. A match shows that something was logged, not which call logged it.
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }
    // Commands in the order they arrived since the last clearReceived(), including the "OK"
    // acknowledgements of a download.
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const auto& r : sim->received())
            out.push_back(r.command);
        return out;
    }
    // Version and identity are passed in, not asked from the simulator, so a test can present
    // firmware 1.2 while the simulator is still configured as 1.3.1.6. The commands sent by the
    // constructor are cleared, so later counts start with the test's own calls.
    std::unique_ptr<TVerdolux> connect(const std::string& version = "1.3.1.6", const std::string& id = "Verdolux-VL100")
    {
        auto d = std::make_unique<TVerdolux>(&port, id, version, timings);
        sim->clearReceived();
        return d;
    }

    fs::path dir;
    std::string logPath;
    // A first byte within 1 s, a status and each byte of a block within 2 s: ample on a loaded machine.
    // A block asked again after a damaged or silent one first finds the line's place again, with the
    // quiet time as the answer's time: the identity within 1 s, the version and the quiet behind it
    // within 200 ms each, so that a loaded machine does not cost an attempt its request.
    TDeviceTimings timings{.pollMs = 100,
                           .statusPolls = 20,
                           .bytePolls = 20,
                           .stepMs = 1,
                           .retryQuietMs = 200,
                           .blockLimitMs = 3000,
                           .timeOut = 1};
    std::unique_ptr<Simulator> sim;
    // Device objects get the address of this port, so they must end before the fixture does. As
    // locals of a test body they do.
    TSerial port;
};

} // namespace

TEST(DeviceTexts, VersionNumbersAndIdentificationFlags)
{
    struct {
        const char* version;
        int firmware, format;
    } versions[] = {{"1.3.1.6", 13, 16}, {"1.1.1.0", 11, 10},     {"1.2.1.7", 12, 17},          {"2", 20, 0},
                    {"", 0, 0},          {"1.3.1.6.9.9", 13, 16}, {"99999999999.1", 1000001, 0}};
    for (const auto& v : versions) {
        EXPECT_EQ(firmwareVersion(v.version), v.firmware) << v.version;
        EXPECT_EQ(dataVersion(v.version), v.format) << v.version;
    }

    // "Busy" counts after a space or a dash and also in the middle of the text. "-Boot" does not
    // count when letters follow it, and the leading space defeats it too.
    struct {
        const char* identity;
        bool busy, boot;
    } ids[] = {{"Verdolux-VL100", false, false}, {"Verdolux-Boot", false, true},     {"Verdolux Busy", true, false},
               {" Verdolux-Boot", false, false}, {"Verdolux-Booting", false, false}, {"", false, false},
               {"X-Busy-Boot", true, true}};
    for (const auto& i : ids) {
        TVlDevice d(nullptr, i.identity);
        EXPECT_EQ(d.busy.load(), i.busy) << i.identity;
        EXPECT_EQ(d.bootMode, i.boot) << i.identity;
        // The constructor takes only the flags from the text; the identity field stays empty.
        EXPECT_TRUE(d.identity.empty());
    }

    // Without a port the plain device has to give harmless defaults, null, false or 0, instead of
    // using the null pointer.
    TVlDevice blank(nullptr, "");
    EXPECT_EQ(blank.download(nullptr), nullptr);
    EXPECT_FALSE(blank.memoryErase());
    EXPECT_FALSE(blank.supports(TFeature::firmware));
    EXPECT_EQ(blank.memSize(), 0);
    EXPECT_EQ(blank.createOnlineForm(), nullptr);
}

TEST_F(Driver, ConstructionAsksMemoryAndTableAndSetsTheFeatures)
{
    // Set before connect(), because the table is read during construction. The entry is later
    // found under its id, 5.
    sim->setTable({{5, "Maize", "Leaf", "N", "SPAD", "2", 1, {1.5f, -2.0f, 0.0f, 4.0f}}});
    auto d = connect();
    EXPECT_EQ(d->memSize(), 4096);
    EXPECT_EQ(d->memLast(), 600);
    EXPECT_TRUE(logged("memSize:4096\n"));
    EXPECT_TRUE(logged("memLast:600\n"));
    ASSERT_EQ(d->nTable.entries().size(), 1u);
    const auto& e = d->nTable.entries().at(5);
    EXPECT_EQ(e.PlantName, "Maize");
    EXPECT_EQ(e.Version, "2");
    EXPECT_EQ(e.DataType, 1);
    EXPECT_FLOAT_EQ(e.Koef[0], 1.5f);
    EXPECT_FLOAT_EQ(e.Koef[1], -2.0f);
    EXPECT_FLOAT_EQ(e.Koef[3], 4.0f);
    for (TFeature f : {TFeature::download, TFeature::firmware, TFeature::erase, TFeature::online, TFeature::nTable})
        EXPECT_TRUE(d->supports(f)) << int(f);
    EXPECT_FALSE(d->supports(TFeature(5)));

    // firmware 1.2 has no table; a device in its boot loader only takes firmware
    auto older = std::make_unique<TVerdolux>(&port, "Verdolux-VL100", "1.2.1.6", timings);
    // The simulator still holds the entry set above, so the empty table follows from the version
    // text and not from a lack of data.
    EXPECT_TRUE(older->nTable.entries().empty());
    EXPECT_FALSE(older->supports(TFeature::nTable));
    EXPECT_TRUE(older->supports(TFeature::online));
    sim->setBootMode(true);
    auto boot = std::make_unique<TVerdolux>(&port, "Verdolux-Boot", "1.3.1.6", timings);
    EXPECT_EQ(boot->memSize(), 1024); // the boot loader does not answer
    EXPECT_EQ(boot->memLast(), 0);
    for (TFeature f : {TFeature::download, TFeature::erase, TFeature::online, TFeature::nTable})
        EXPECT_FALSE(boot->supports(f)) << int(f);
    EXPECT_TRUE(boot->supports(TFeature::firmware));
    EXPECT_TRUE(logged("memSize:1024\n"));
}

TEST_F(Driver, NumberAnswersCountOnlyWithTheirEndAndOnlyDigits)
{
    // The explicit lengths keep the closing zero byte in the answer: "612" with length 4 is three
    // digits and their end. The plain "600" is sent without it and must not count. Ten nines are
    // more than an int can hold and give 0 instead of a wrapped number.
    struct {
        std::string answer;
        int last;
    } cases[] = {{std::string("612", 4), 612}, {std::string("12a", 4), 0}, {std::string("-5", 3), 0},
                 {"600", 0} /* no end */,      {std::string("", 1), 0},    {std::string("9999999999", 11), 0}};
    auto d = connect();
    // The valid 612 comes first, so the zeros after it also show that a bad answer replaces the
    // earlier value instead of leaving it in place.
    for (const auto& c : cases) {
        sim->inject("ML", Fault::reply(c.answer));
        d->refresh();
        EXPECT_EQ(d->memLast(), c.last) << c.answer;
    }
    // Only "60" arrives, which must not pass for a used size of 60. The refresh after it reads 600
    // again, so the broken answer leaves nothing behind.
    sim->inject("ML", Fault::cut(2));
    d->refresh();
    EXPECT_EQ(d->memLast(), 0);
    d->refresh();
    EXPECT_EQ(d->memLast(), 600);
}

TEST_F(Driver, DownloadsInBlocksWithAnOKAfterEachAndKeepsARawCopy)
{
    auto d = connect();
    std::vector<int> progress;
    Ref<TVlData> record(d->download([&](int p) { progress.push_back(p); }));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->className(), "TVerdoluxRecord16");
    EXPECT_TRUE(record->modified);
    auto image = sim->image();
    // The length is asserted first, because the comparison below reads as many record bytes as the
    // image has.
    ASSERT_EQ(record->length(), 600);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), record->data.begin()));
    // Share of the used bytes after each block, rounded down: 256 of 600 is 42, 512 of 600 is 85.
    EXPECT_EQ(progress, (std::vector<int>{42, 85, 100}));
    // the last "OK" may still be on its way to the device when the download returns
    ASSERT_TRUE(sim->waitLastReceived("OK", 5s));
    // The end of a range is exclusive, so the last request covers 600 - 512 = 88 bytes.
    EXPECT_EQ(commands(), (std::vector<std::string>{"MR0:256", "OK", "MR256:512", "OK", "MR512:600", "OK"}));
    EXPECT_EQ(vltest::readFile((dir / "state/Verdolux/output.bin").string()), std::string(image.begin(), image.end()));
    EXPECT_TRUE(logged("download\n"));
    EXPECT_TRUE(logged("MR512:600\n"));
    EXPECT_TRUE(logged("ReadBlock[0] size:88\nsuma is ok\n"));
}

TEST_F(Driver, DownloadRetriesABlockTenTimesAtMost)
{
    auto d = connect();
    // Faults queued for one command are used up in order: two bad checksums, then a block cut at
    // 100 bytes. The fourth request for the first block succeeds. With the two other blocks that
    // makes six chunks and six "OK".
    sim->inject("MR", Fault::badChecksum(), 2);
    sim->inject("MR", Fault::cut(100), 1);
    Ref<TVlData> record(d->download(nullptr));
    ASSERT_TRUE(record);
    ASSERT_TRUE(sim->waitLastReceived("OK", 5s)); // the last "OK" may still be on its way
    auto c = commands();
    EXPECT_EQ(std::count(c.begin(), c.end(), "MR0:256"), 4);
    EXPECT_TRUE(logged("error in suma\n"));
    EXPECT_TRUE(logged("Error in read: required:256 != received:100\n"));
    EXPECT_EQ(std::count(c.begin(), c.end(), "OK"), 6); // one for every chunk, failed ones too

    sim->clearReceived();
    // A count of -1 keeps a fault in force. The first block uses up its ten attempts and the
    // download ends there, so the second block is never requested.
    sim->inject("MR256:512", Fault::badChecksum(), -1);
    sim->inject("MR", Fault::badChecksum(), -1);
    EXPECT_EQ(d->download(nullptr), nullptr);
    c = commands();
    EXPECT_EQ(std::count(c.begin(), c.end(), "MR0:256"), 10);
    EXPECT_EQ(std::count(c.begin(), c.end(), "MR256:512"), 0);
    EXPECT_TRUE(logged("error in download\n"));
}

// A block whose bytes stop coming is asked again once the line has been quiet for its quiet time, not
// after the silence allowed before a first byte; the gauge moves with the attempts.
TEST_F(Driver, ABlockThatStopsShortIsIncompleteAndAskedAgainAtOnce)
{
    // Replaces the fixture's timings with the defaults, before connect() hands them to the device,
    // because this test measures how long the attempts take.
    timings = TDeviceTimings{};
    auto d = connect();
    sim->inject("MR", Fault::cut(100), -1);
    std::vector<int> progress;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(d->download([&](int p) { progress.push_back(p); }), nullptr);
    const auto took = std::chrono::steady_clock::now() - start;
    std::cout << "ten incomplete blocks took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
              << " ms\n";
    EXPECT_LE(took, 10s);
    EXPECT_EQ(d->downloadFailure(), "block 1 of 3 arrived incomplete 10 times");
    auto c = commands();
    EXPECT_EQ(std::count(c.begin(), c.end(), "MR0:256"), 10);
    // repeated while the device keeps the window waiting
    progress.erase(std::unique(progress.begin(), progress.end()), progress.end());
    // The first block's share is spread over its ten attempts and rounded down. After four
    // failures that is 4 * 25.6 = 102.4 of 600 bytes, or 17 percent; starting from the rounded 42
    // would give 16.
    EXPECT_EQ(progress, (std::vector<int>{0, 4, 8, 12, 17, 21, 25, 29, 34, 38}));

    // the checksum byte missing: incomplete too; the attempt after it comes whole
    sim->clearFaults();
    sim->inject("MR", Fault::cut(256));
    EXPECT_TRUE(Ref<TVlData>(d->download(nullptr)));
    EXPECT_TRUE(logged("Error in read: no checksum\n"));
}

TEST_F(Driver, DownloadRefusesWhatItCannotReadOrStore)
{
    // The simulator still holds 600 readable bytes, so the refusal comes from the data format
    // alone.
    auto d = connect("1.2.1.7"); // data format 17
    EXPECT_EQ(d->download(nullptr), nullptr);

    sim->setImage({});
    auto empty = connect();
    EXPECT_EQ(empty->download(nullptr), nullptr);
    EXPECT_FALSE(empty->supports(TFeature::download));

    sim->setImage(std::vector<std::uint8_t>(5000, 1)); // more used than the memory holds
    auto tooLarge = connect();
    EXPECT_EQ(tooLarge->download(nullptr), nullptr);
    EXPECT_TRUE(logged("download -> used memory 5000 does not fit the memory size 4096\n"));
    EXPECT_TRUE(sim->received().empty()); // no "MR" in any of these
}

TEST_F(Driver, ARecordThatFailsToBuildRaisesAfterTheRawCopy)
{
    std::vector<std::uint8_t> bad = {0xEE, 1, 2, 3};
    sim->setImage(bad);
    auto d = connect();
    EXPECT_THROW(d->download(nullptr), ko::Exception);
    // The file is complete although building the record raised, so the copy has to be written
    // before createRecord() runs. The downloaded bytes then survive a record that cannot be built.
    EXPECT_EQ(vltest::readFile((dir / "state/Verdolux/output.bin").string()), std::string(bad.begin(), bad.end()));
}

TEST_F(Driver, ALostDeviceEndsTheDownload)
{
    auto d = connect();
    // The loss comes after a successful construction. The download reports it with null and a log
    // line, not with an exception.
    sim->lose();
    EXPECT_EQ(d->download(nullptr), nullptr);
    EXPECT_TRUE(logged("error in download\n"));
}

TEST_F(Driver, EraseAnswersAndTheCalibrationTable)
{
    auto d = connect();
    // This fault serves one request, so the second erase below gets the simulator's real answer
    // and empties the image.
    sim->inject("ME", Fault::reply("ER"));
    EXPECT_FALSE(d->memoryErase());
    EXPECT_TRUE(logged("OK: ER\nCommand ME failed\n"));
    EXPECT_TRUE(d->memoryErase());
    EXPECT_TRUE(sim->image().empty());

    std::vector<devsim::CalibrationEntry> table = {{1, "A", "B", "C", "D", "1", 0, {1, 2, 3, 4}},
                                                   {2, "E", "F", "G", "H", "2", 1, {5, 6, 7, 8}}};
    sim->setTable(table);
    d->readTable();
    EXPECT_EQ(d->nTable.entries().size(), 2u);

    // The first entry takes 28 bytes: 1 for the id, 10 for five one-letter texts with their ends,
    // 1 for DataType and 16 for four floats. Byte 30 is therefore in the second entry, and the
    // complete first one is dropped as well.
    sim->inject("CT", Fault::cut(30)); // inside the second entry
    d->readTable();
    EXPECT_TRUE(d->nTable.entries().empty());
    EXPECT_TRUE(logged("function readTable -> read"));

    sim->setTable({});
    d->readTable();
    EXPECT_TRUE(d->nTable.entries().empty());
}

TEST_F(Driver, RecordGenerationFollowsTheDataFormat)
{
    struct {
        const char* version;
        const char* record;
    } cases[] = {{"1.1.1.0", "TVerdoluxRecord10a"}, {"1.1.1.1", "TVerdoluxRecord11"}, {"1.2.1.2", "TVerdoluxRecord12"},
                 {"1.3.1.3", "TVerdoluxRecord13"},  {"1.3.1.4", "TVerdoluxRecord14"}, {"1.3.1.5", "TVerdoluxRecord15"},
                 {"1.3.1.6", "TVerdoluxRecord16"}};
    for (const auto& c : cases) {
        TVerdolux d(&port, "Verdolux-VL100", c.version, timings);
        d.version = c.version;
        vltest::ImageBuilder b;
        b.time(2024, 5, 1, 12, 0, 0);
        Ref<TVlData> record(d.createRecord(b.bytes));
        ASSERT_TRUE(record) << c.version;
        EXPECT_EQ(record->className(), c.record);
    }
    TVerdolux unknown(&port, "Verdolux-VL100", "1.3.1.7", timings);
    EXPECT_EQ(unknown.createRecord({0}), nullptr);

    // a dump file becomes the newest generation on a plain device object
    vltest::ImageBuilder b;
    b.time(2024, 5, 1, 12, 0, 0).fo(1, 2);
    std::string file = (dir / "dump.bin").string();
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before debugFile() reads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.bytes.data()), b.length());
    TVlDevice blank(nullptr, "");
    Ref<TVlData> record(blank.debugFile(file));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->className(), "TVerdoluxRecord16");
    EXPECT_EQ(record->length(), b.length());
    EXPECT_TRUE(record->modified);
    // A file that cannot be read raises, whereas a format without a record class returns null, as
    // checked at the end of this test.
    EXPECT_THROW(blank.debugFile(file + ".missing"), ko::Exception);
    EXPECT_TRUE(logged("debugFile:"));
    // a data format the device object cannot make gives no record and keeps no bytes
    EXPECT_EQ(unknown.debugFile(file), nullptr);
}

TEST_F(Driver, StatusWaitsKeepServingTheGuiThread)
{
    auto d = connect();
    ko::platform::setGuiThread();
    ko::initSynchronize();
    {
        // The inner scope ends the poster before doneSynchronize() is called.
        ko::test::TestPoster poster;
        bool ran = false;
        std::thread worker([&] {
            ko::synchronize(
                nullptr, [&](ko::TBase*) { ran = true; }, true);
        });
        poster.waitForPosts(1); // the worker's request is queued and the worker waits for it
        // Holds the status back for 100 ms, so memoryErase() really has to wait and gets the
        // chance to serve the queued request.
        sim->inject("ME", Fault::stall(0, 100ms));
        EXPECT_TRUE(d->memoryErase());
        EXPECT_TRUE(ran); // run inside the status wait
        // A failed expectation does not stop the test. If the erase did not serve the request,
        // this loop does; otherwise the worker would stay blocked and join() would never return.
        while (!ran)
            ko::dispatchGuiMessage();
        worker.join();
    }
    ko::doneSynchronize();
}

TEST_F(Driver, SilentAndCutChunksFailTheirAttemptAndAreAskedForAgain)
{
    auto d = connect();
    // A full block is 256 data bytes and one checksum byte. The first attempt lacks the checksum
    // and the second gets nothing, so the third request is the one that succeeds.
    sim->inject("MR", Fault::cut(256)); // the checksum byte is missing
    sim->inject("MR", Fault::silence());
    Ref<TVlData> record(d->download(nullptr));
    ASSERT_TRUE(record);
    auto c = commands();
    EXPECT_EQ(std::count(c.begin(), c.end(), "MR0:256"), 3);
    EXPECT_TRUE(logged("Error in read: no checksum\n"));
    EXPECT_TRUE(logged("Timeout in read block\n"));
    EXPECT_EQ(d->savedDownload(), 600);

    sim->inject("MR", Fault::badChecksum(), -1);
    EXPECT_EQ(d->download(nullptr), nullptr);
    // A failed download sets the saved size back to 0, so the 600 of the earlier success is not
    // reported for it.
    EXPECT_EQ(d->savedDownload(), 0);
}

TEST_F(Driver, EveryBrokenTableFieldEmptiesTheTable)
{
    devsim::CalibrationEntry wheat{7, "Wheat", "Leaf", "N", "Lab", "v2", 3, {1.5f, -2, 0, 4}};
    // With firmware 1.2 the constructor leaves the table alone, so the only table requests are the
    // readTable() calls below.
    auto d = connect("1.2.1.6");
    // id 0, texts 1-20, DataType 21, Koef 22-37, the closing id 38
    struct {
        // Number of bytes delivered, so the byte at this offset is the first one missing. With 13,
        // ResultName "N" arrives without its end. With 38, the entry is whole but the closing id
        // is missing, which still empties the table.
        std::size_t at;
        const char* message;
    } cuts[] = {
        {0, "read ID failed \n"},         {3, "read PlantName failed\n"},   {9, "read PartName failed\n"},
        {13, "read ResultName failed\n"}, {16, "read SourceName failed\n"}, {19, "read Version failed\n"},
        {21, "read DataType failed \n"},  {24, "read Koef[0] failed\n"},    {36, "read Koef[3] failed\n"},
        {38, "read ID failed \n"},
    };
    // Each round first reads the intact table, so the empty one afterwards is the work of the cut
    // and not left over from the round before.
    for (const auto& cut : cuts) {
        sim->setTable({wheat});
        d->readTable();
        ASSERT_EQ(d->nTable.entries().size(), 1u);
        sim->inject("CT", Fault::cut(cut.at));
        d->readTable();
        EXPECT_TRUE(d->nTable.entries().empty()) << cut.at;
        EXPECT_TRUE(logged(std::string("function readTable -> ") + cut.message)) << cut.message;
    }

    // a text without end is bounded
    sim->inject("CT", Fault::endless(1));
    d->readTable();
    sim->clearFaults();
    EXPECT_TRUE(d->nTable.entries().empty());
}

// An answer that fails the table read would otherwise be read as the answer to the next command.
TEST_F(Driver, AFailedTableReadDrainsTheRestOfTheAnswer)
{
    auto d = connect("1.2.1.6");
    // The 300-character name passes the reader's limit for a text, so the read fails with three
    // whole entries of 38 bytes each still to come.
    devsim::CalibrationEntry oversized{7, std::string(300, 'P'), "Leaf", "N", "Lab", "v2", 3, {1, 2, 3, 4}};
    devsim::CalibrationEntry wheat{8, "Wheat", "Leaf", "N", "Lab", "v2", 3, {1, 2, 3, 4}};
    const devsim::Bytes table = devsim::encodeTable({oversized, wheat, wheat, wheat});
    sim->inject("CT", Fault::reply(std::string(table.begin(), table.end())));
    d->readTable();
    EXPECT_TRUE(d->nTable.entries().empty());
    EXPECT_TRUE(logged("function readTable -> read PlantName failed"));
    d->refresh();
    // A number read out of leftover table bytes would leave the used size unknown or wrong. Both
    // checks together show that refresh() got its own answer.
    EXPECT_TRUE(d->memLastKnown());
    EXPECT_EQ(d->memLast(), 600);
}

// A late byte equal to a chunk's checksum, then the chunk: its first 256 bytes have the right sum, and
// only the chunk's own checksum behind them tells that they are shifted by one.
TEST_F(Driver, AFirstAttemptWithABytePastItsChecksumIsReadAgain)
{
    const auto image = sim->image();
    const std::string second(image.begin() + 256, image.begin() + 512);
    auto d = connect();
    // This fault changes nothing but uses up the first "MR", so the next one meets the second
    // block.
    sim->inject("MR", Fault::stall(0, 0ms)); // the first block as it is
    sim->inject("MR", Fault::late(std::string(1, char(devsim::chunkChecksum(second)))));
    Ref<TVlData> record(d->download(nullptr));
    ASSERT_TRUE(record);
    ASSERT_EQ(record->length(), 600);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), record->data.begin()));
    EXPECT_TRUE(logged("Error in read: bytes after the block\n"));
    auto c = commands();
    // Shifted by one, the block's last data byte sits where the checksum belongs, and the real
    // checksum is left over behind it. That extra byte makes the reader reject the attempt and ask
    // a second time.
    EXPECT_EQ(std::count(c.begin(), c.end(), "MR256:512"), 2);
}

TEST_F(Driver, EraseFailsOnEveryAnswerButOK)
{
    auto d = connect();
    for (const char* answer : {"EW", "XY"}) {
        sim->inject("ME", Fault::reply(answer));
        EXPECT_FALSE(d->memoryErase()) << answer;
    }
    // No answer at all counts as a failure too, and the log then shows an empty status after "OK:
    // ".
    sim->inject("ME", Fault::silence());
    EXPECT_FALSE(d->memoryErase());
    EXPECT_TRUE(logged("OK: \nCommand ME failed\n"));
    // The injected faults stood in for the simulator's own handling of "ME", so the memory is
    // untouched.
    EXPECT_EQ(sim->image().size(), 600u);
}

TEST_F(Driver, ABusyDeviceAnswersOnlyItsIdentity)
{
    // Set before connect(), so the memory and table requests of the constructor would already go
    // unanswered. The sizes below are the fallbacks, not the configured 4096 and 600.
    sim->setBusy(true);
    auto d = connect("1.3.1.6", "Verdolux-Busy");
    EXPECT_TRUE(d->busy);
    EXPECT_EQ(d->memSize(), 1024);
    EXPECT_EQ(d->memLast(), 0);
    EXPECT_EQ(d->download(nullptr), nullptr);
    EXPECT_FALSE(d->memoryErase());
    EXPECT_TRUE(d->nTable.entries().empty());
}

TEST_F(Driver, ADeviceLostInsideABlockEndsTheDownloadWithoutFurtherWaits)
{
    auto d = connect();
    timings.bytePolls = 100; // 10 s of silence per byte would be allowed
    // The device was built with the shorter timings, so the changed ones have to be handed to it
    // directly.
    d->timings = timings;
    sim->inject("MR", Fault::stall(10, 5s));
    std::thread unplug([&] {
        // connect() cleared the list, so the first command received is the block request. The 50
        // ms after it let the ten bytes ahead of the stall arrive, which puts the loss inside the
        // block.
        sim->waitReceived(1, 5s);
        std::this_thread::sleep_for(50ms);
        sim->lose();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(d->download(nullptr), nullptr);
    unplug.join();
    EXPECT_TRUE(logged("error in download\n"));
    // The limit is below both the 5 s stall and the 10 s allowed per byte, so waiting out either
    // one fails the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}
