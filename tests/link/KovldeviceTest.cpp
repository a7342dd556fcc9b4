/*
 * Tests the device driver over a serial port, from identification and version to download,
 * calibration table and erase. Driver talks to a simulator whose answers can be spoiled with
 * injected faults; ScriptedDriver uses a fake transport that gives prepared answers. In both,
 * building the TVerdolux already queries the device, so the version, the answers and the image
 * must be in place before that. The tests then look at the result, the commands the device
 * received, the log and the saved raw copy.
 */
#include "device/Kovldevice.h"

#include "device/Kovlrecord.h"
#include "LinkFixture.h"
#include "support/FakeTransport.h"

#include <gtest/gtest.h>

using namespace linktest;
using verdolux::TSerial;
using verdolux::TVerdolux;
using verdolux::TVlDevice;
using verdolux::devsim::CalibrationEntry;
using verdolux::devsim::Config;
using verdolux::devsim::Fault;
using verdolux::devsim::Simulator;

namespace {

// A driver on a simulated device at 19200 baud.
class Driver : public LinkTest {
protected:
    // The port opens the path the simulator provides, so the simulator comes first. The driver
    // gets the version kept by config(), which has to be called before to choose another one.
    void connect(Config config)
    {
        sim = std::make_unique<Simulator>(std::move(config));
        port.setTimeouts(fastPort());
        ASSERT_TRUE(port.open(sim->path().c_str(), k19200));
        device = std::make_unique<TVerdolux>(&port, "Verdolux-VL100", version, timings);
        // Drops the commands sent while the driver was built, so that tests count only their own.
        sim->clearReceived();
    }
    Config config(int used, std::string v = "1.3.1.6")
    {
        Config c;
        c.image = timeImage(used);
        c.version = version = std::move(v);
        return c;
    }
    ko::Ref<verdolux::TVlData> download(std::vector<int>* progress = nullptr)
    {
        return ko::Ref<verdolux::TVlData>(device->download([progress](int p) {
            if (progress)
                progress->push_back(p);
        }));
    }

    std::string version = "1.3.1.6";
    // The order matters on destruction: the driver goes first, then the port it points to, then
    // the simulator.
    std::unique_ptr<Simulator> sim;
    TSerial port;
    std::unique_ptr<TVerdolux> device;
};

// A driver on the scripted port, for answers the simulator does not give.
class ScriptedDriver : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        auto line = std::make_unique<test::FakeTransport>();
        // The port takes over the transport, so fake is only a borrowed pointer and valid no
        // longer than port.
        fake = line.get();
        port = std::make_unique<TSerial>(std::move(line));
        port->setTimeouts(fastPort());
        ASSERT_TRUE(port->open("/dev/fake", k19200));
    }
    std::unique_ptr<TVerdolux> make(const std::string& ms, const std::string& ml, const std::string& version = "1.2.1.6")
    {
        fake->reply("MS", ms);
        fake->reply("ML", ml);
        return std::make_unique<TVerdolux>(port.get(), "Verdolux-VL100", version, timings);
    }

    test::FakeTransport* fake = nullptr;
    std::unique_ptr<TSerial> port;
};

} // namespace

TEST_F(LinkTest, IdentificationFlagsComeFromWholeFieldsBeforeTheFirstEmptyOne)
{
    // A field ends at a hyphen or a space. The leading space in " Verdolux-Boot" makes the first
    // field empty, which stops the search before Boot; Booting is a different field from Boot.
    struct Case {
        const char* identity;
        bool boot, busy;
    } cases[] = {
        {"Verdolux-Boot", true, false}, {"Verdolux Boot", true, false}, {" Verdolux-Boot", false, false},
        {"Verdolux-Busy", false, true}, {"Verdolux-Booting", false, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        TVlDevice device(nullptr, c.identity);
        EXPECT_EQ(device.bootMode, c.boot) << c.identity;
        EXPECT_EQ(device.busy, c.busy) << c.identity;
    }
}

TEST_F(LinkTest, PlainDeviceDoesNothing)
{
    TVlDevice device(nullptr, "");
    for (int feature = 0; feature <= 5; ++feature)
        EXPECT_FALSE(device.supports(feature));
    EXPECT_EQ(device.download(nullptr), nullptr);
    EXPECT_FALSE(device.memoryErase());
    EXPECT_EQ(device.createOnlineForm(), nullptr);
    EXPECT_EQ(device.memSize(), 0);
    EXPECT_EQ(device.memLast(), 0);
    ko::TMStream image;
    EXPECT_FALSE(device.uploadFirmware(nullptr, image));
}

TEST_F(ScriptedDriver, VersionTextChoosesFeaturesAndRecordGeneration)
{
    struct Case {
        const char* version;
        int firmware, format;
        bool online, table;
        const char* record; // class made by createRecord, empty for none
    } cases[] = {
        {"1.3.1.6", 13, 16, true, true, "TVerdoluxRecord16"},
        {"1.1.1.0", 11, 10, true, false, "TVerdoluxRecord10a"},
        {"1.2.1.7", 12, 17, true, false, ""},
        {"1.0.1.4", 10, 14, false, false, "TVerdoluxRecord14"},
        {"1.2", 12, 0, true, false, ""},
    };
    for (const auto& c : cases) {
        fake->reply("CT", std::string(1, '\0'));
        auto device = make(std::string("4096\0", 5), std::string("600\0", 4), c.version);
        EXPECT_EQ(device->firmwareVersion(), c.firmware) << c.version;
        EXPECT_EQ(device->dataFormat(), c.format) << c.version;
        EXPECT_EQ(device->supports(TVlDevice::kOnline), c.online) << c.version;
        EXPECT_EQ(device->supports(TVlDevice::kTable), c.table) << c.version;
        EXPECT_TRUE(device->supports(TVlDevice::kDownload));
        EXPECT_TRUE(device->supports(TVlDevice::kFirmware));
        // A record that is made takes over the buffer; when none is made it stays with the caller,
        // who frees it below.
        auto* data = static_cast<unsigned char*>(std::malloc(1));
        ko::Ref<verdolux::TVlData> record(device->createRecord(data, 0));
        if (*c.record) {
            ASSERT_TRUE(record) << c.version;
            EXPECT_EQ(record->className(), c.record);
        } else {
            EXPECT_FALSE(record) << c.version;
            std::free(data);
        }
    }
}

TEST_F(ScriptedDriver, NumericAnswersCountOnlyWhenWholeDigitsWithTheirZeroByte)
{
    // An answer that is not all digits with a closing zero byte falls back to 1024, as do a number
    // that overflows and a zero byte alone. The lengths given to std::string keep the zero byte
    // in.
    struct Case {
        std::string answer;
        int size;
    } cases[] = {
        {std::string("65536\0", 6), 65536}, {"", 1024},       {"4096", 1024}, // no zero byte
        {std::string("12a\0", 4), 1024},    {std::string("-5\0", 3), 1024},   {std::string("\0", 1), 1024},
        {std::string("99999999999\0", 12), 1024},
    };
    for (const auto& c : cases) {
        auto device = make(c.answer, std::string("10\0", 3));
        EXPECT_EQ(device->memSize(), c.size) << ko::escapeBytes(c.answer);
        EXPECT_EQ(device->memLast(), 10);
    }
    EXPECT_TRUE(logged("memSize:1024\n"));
}

TEST_F(ScriptedDriver, UsedMemoryBeyondTheMemorySizeFailsTheDownloadWithoutReading)
{
    auto device = make(std::string("512\0", 4), std::string("600\0", 4));
    EXPECT_EQ(device->download(nullptr), nullptr);
    EXPECT_TRUE(logged("download -> used memory 600 outside the memory size 512\n"));
    for (const auto& w : fake->writes())
        EXPECT_NE(w.substr(0, 2), "MR");
}

TEST_F(ScriptedDriver, NothingUsedOrUnknownFormatDownloadsNothing)
{
    auto empty = make(std::string("512\0", 4), std::string("0\0", 2));
    EXPECT_FALSE(empty->supports(TVlDevice::kDownload));
    EXPECT_FALSE(empty->supports(TVlDevice::kErase));
    EXPECT_EQ(empty->download(nullptr), nullptr);
    // 600 bytes are in use, but format 17 has no record class, so the download stops before its
    // first read.
    auto future = make(std::string("4096\0", 5), std::string("600\0", 4), "1.2.1.7");
    EXPECT_EQ(future->download(nullptr), nullptr);
    for (const auto& w : fake->writes())
        EXPECT_NE(w.substr(0, 2), "MR");
}

TEST_F(Driver, DownloadsInBlocksWithAnOkAfterEachAndSavesTheRawCopy)
{
    connect(config(600));
    EXPECT_EQ(device->memSize(), 65536);
    EXPECT_EQ(device->memLast(), 600);
    std::vector<int> progress;
    auto record = download(&progress);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->className(), "TVerdoluxRecord16");
    EXPECT_TRUE(record->modified);
    ASSERT_EQ(record->length, 600);
    Bytes image = sim->image();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), record->data));
    // 600 bytes make blocks of 256, 256 and 88. 256 of 600 is 42.7 percent and 512 of 600 is 85.3,
    // both cut to whole numbers. In the commands the second number is the end of the block, not
    // its length.
    EXPECT_EQ(progress, (std::vector<int>{42, 85, 100}));
    EXPECT_EQ(commands(*sim), (std::vector<std::string>{"MR0:256", "OK", "MR256:512", "OK", "MR512:600", "OK"}));
    EXPECT_EQ(workFile("output.bin"), std::string(image.begin(), image.end()));
    EXPECT_EQ(device->savedDownload(), 600);
    EXPECT_TRUE(logged("ReadBlock[0] size:88\n"));
}

TEST_F(Driver, BadChecksumsAreRetriedWithANewCommandUpToTenAttempts)
{
    connect(config(600));
    sim->inject("MR", Fault::badChecksum(), 2);
    auto record = download();
    ASSERT_TRUE(record);
    sim->waitReceived(9, 2s);
    // Two bad answers and one good one for the first block. With the two other blocks that makes
    // five chunks and as many OKs.
    EXPECT_EQ(count(*sim, "MR0:256"), 3);
    EXPECT_EQ(count(*sim, "OK"), 5); // every chunk is answered, the bad ones too
    EXPECT_TRUE(logged("error in suma\n"));

    sim->clearReceived();
    // Here the fault does not run out, so all ten attempts fail. Each sends an MR and an OK, 20
    // commands in all, and the second block is not asked for.
    sim->inject("MR", Fault::badChecksum(), -1);
    EXPECT_FALSE(download());
    sim->waitReceived(20, 2s);
    EXPECT_EQ(count(*sim, "MR0:256"), 10);
    EXPECT_EQ(commands(*sim).size(), 20u);
    EXPECT_TRUE(logged("error in download\n"));
    EXPECT_EQ(device->savedDownload(), 0);
}

TEST_F(Driver, CutAndSilentBlocksFailTheirAttemptAndAreAskedForAgain)
{
    connect(config(300));
    // The three faults are used up one per attempt, so the fourth gets the block. An answer is 256
    // bytes of data and one checksum byte, which is why a cut at 256 loses just the checksum.
    sim->inject("MR", Fault::cut(100));   // the chunk breaks off
    sim->inject("MR", Fault::cut(256));   // the checksum byte is missing
    sim->inject("MR", Fault::silence());  // nothing at all
    auto record = download();
    ASSERT_TRUE(record);
    EXPECT_EQ(count(*sim, "MR0:256"), 4);
    EXPECT_TRUE(logged("Error in read: required:256 != received:100\n"));
    EXPECT_TRUE(logged("Error in read: no checksum\n"));
    EXPECT_TRUE(logged("Timeout in read block\n"));
}

TEST_F(Driver, ALostDeviceEndsTheDownloadAtOnce)
{
    connect(config(600));
    sim->inject("MR", Fault::stall(10, 5s));
    // Waits for the first read command, so the line is lost during a block and not before the
    // download.
    std::thread unplug([&] {
        sim->waitReceived(1, 5s);
        sim->lose();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(download());
    unplug.join();
    EXPECT_TRUE(logged("error in download\n"));
    // ten attempts on a line that is gone cost no per-byte waits
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST_F(Driver, ARecordThatCannotBeBuiltRaisesWithTheImageSavedFirst)
{
    Config c = config(0);
    c.image = {1, 0, 0, 0, 0, 0xEE, 1, 2, 3}; // a time record, then an unknown one
    connect(c);
    EXPECT_THROW(download(), ko::Exception);
    // The raw bytes are on disk although no record came of them, so the save has to precede the
    // decoding.
    EXPECT_EQ(workFile("output.bin"), std::string(c.image.begin(), c.image.end()));
}

TEST_F(Driver, CalibrationTableIsReadForFirmware13)
{
    CalibrationEntry wheat{7, "Wheat", "Leaf", "N", "Lab", "v2", 3, {1.5f, -2, 0, 4}};
    CalibrationEntry maize{2, "Maize", "", "N", "Lab", "v1", 1, {0, 0, 0, 1}};
    Config c = config(10);
    c.table = {wheat, maize};
    connect(c);
    ASSERT_EQ(device->nTable.entries().size(), 2u);
    auto w = device->nTable.lookup(7);
    EXPECT_EQ(w.PlantName, "Wheat");
    EXPECT_EQ(w.Version, "v2");
    EXPECT_EQ(w.DataType, 3);
    EXPECT_EQ(w.Koef[0], 1.5f);
    EXPECT_EQ(w.Koef[1], -2.0f);
    EXPECT_EQ(device->nTable.lookup(2).PartName, "");

    sim->setTable({});
    device->readTable();
    EXPECT_TRUE(device->nTable.entries().empty());
    EXPECT_FALSE(logged("function readTable"));

    // The wheat entry takes 38 bytes: the ID at 0, five texts with their zero bytes at 1 to 20,
    // the data type at 21 and four floats of 4 bytes from 22. A cut at 24 falls into Koef[0], one
    // at 36 into Koef[3]. A cut at 38 leaves the entry whole but the next ID missing, and that too
    // empties the table.
    struct Cut {
        std::size_t at;
        const char* message;
    } cuts[] = {
        {0, "read ID failed "},  {3, "read PlantName failed"}, {21, "read DataType failed "},
        {24, "read Koef[0] failed"}, {36, "read Koef[3] failed"}, {38, "read ID failed "},
    };
    for (const auto& cut : cuts) {
        // A good read fills the table before each cut, so the check after it shows that old
        // entries go too.
        sim->setTable({wheat});
        device->readTable();
        ASSERT_EQ(device->nTable.entries().size(), 1u);
        sim->inject("CT", Fault::cut(cut.at));
        device->readTable();
        EXPECT_TRUE(device->nTable.entries().empty()) << cut.at;
        EXPECT_TRUE(logged(std::string("function readTable -> ") + cut.message)) << cut.message;
    }
}

TEST_F(Driver, EndlessTableAnswerIsBounded)
{
    Config c = config(10);
    c.table = {CalibrationEntry{}};
    connect(c);
    // The ID can be read but the plant name finds no end, so the driver has to give up by itself.
    sim->inject("CT", Fault::endless(1));
    device->readTable();
    sim->clearFaults();
    EXPECT_TRUE(device->nTable.entries().empty());
    EXPECT_TRUE(logged("function readTable -> read PlantName failed"));
}

TEST_F(Driver, MemoryEraseAnswersByStatus)
{
    connect(config(600));
    EXPECT_TRUE(device->memoryErase());
    EXPECT_TRUE(sim->image().empty());
    EXPECT_TRUE(logged("OK: OK\n"));
    for (const char* answer : {"ER", "EW", "XY"}) {
        sim->inject("ME", Fault::reply(answer));
        EXPECT_FALSE(device->memoryErase()) << answer;
    }
    sim->inject("ME", Fault::silence());
    EXPECT_FALSE(device->memoryErase());
    EXPECT_TRUE(logged("Command ME failed\n"));
    EXPECT_TRUE(logged("OK: \n"));
}

TEST_F(Driver, RefreshReadsTheUsedMemoryAgain)
{
    connect(config(600));
    sim->setImage(timeImage(1000));
    device->refresh();
    EXPECT_EQ(device->memLast(), 1000);
    sim->inject("ML", Fault::silence());
    device->refresh();
    // Without an answer the old 1000 is not kept.
    EXPECT_EQ(device->memLast(), 0);
}

TEST_F(Driver, BusyDeviceAnswersNothingButItsIdentity)
{
    Config c = config(600);
    c.busy = true;
    connect(c);
    // These are the values left when MS and ML get no answer, so the download below has nothing to
    // fetch.
    EXPECT_EQ(device->memSize(), 1024);
    EXPECT_EQ(device->memLast(), 0);
    EXPECT_FALSE(download());
    EXPECT_FALSE(device->memoryErase());
}

TEST_F(LinkTest, DebugFileMakesARecordOfTheFile)
{
    Bytes image = timeImage(50);
    std::string path = folder / "dump.bin";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before it is read.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), long(image.size()));
    TVlDevice device(nullptr, "");
    ko::Ref<verdolux::TVlData> record(device.debugFile(path));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->className(), "TVerdoluxRecord16");
    EXPECT_TRUE(record->modified);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record->data), size_t(record->length)),
              std::string(image.begin(), image.end()));
    EXPECT_THROW(device.debugFile(folder / "missing.bin"), ko::Exception);
    EXPECT_TRUE(logged("debugFile:TFStream::open -> Cannot open file"));
}
