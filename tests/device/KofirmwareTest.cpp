/*
 * Uploads generated firmware images to a simulated device and checks the commands it receives, the
 * bytes it stores, the progress values and the result. Each test first calls connect(), which
 * starts a new simulator, opens the port on it and puts a TVerdolux on top. upload() then feeds an
 * image from memory and waits for commandsExpected commands, so a test that compares the command
 * list sets that count beforehand.
 */
#include "device/Kovldevice.h"

#include "LinkFixture.h"

#include <gtest/gtest.h>

using namespace linktest;
using verdolux::TSerial;
using verdolux::TVerdolux;
using verdolux::devsim::Config;
using verdolux::devsim::Fault;
using verdolux::devsim::Simulator;

namespace {

// The bytes run 5, 18, 31 and so on modulo 256. The pattern repeats after 256 bytes, so full pages
// are alike and only the page number tells them apart.
Bytes firmware(int n)
{
    Bytes b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        b[size_t(i)] = std::uint8_t(i * 13 + 5);
    return b;
}

// A stream that says it is longer than it is.
class ShortStream : public ko::TMStream {
public:
    // With 300 bytes written it reports 310: the second page should then hold 54 bytes, but only
    // 44 can be read.
    int size() override { return ko::TMStream::size() + 10; }
};

class Firmware : public LinkTest {
protected:
    void connect(bool boot = false)
    {
        Config c;
        c.bootMode = boot;
        // On a repeated connect() the old simulator goes here, along with its faults and its
        // record of commands.
        sim = std::make_unique<Simulator>(c);
        port.setTimeouts(fastPort());
        ASSERT_TRUE(port.open(sim->path().c_str(), k19200));
        device = std::make_unique<TVerdolux>(&port, boot ? c.bootIdentity : c.identity, c.version, timings);
        // The lists compared in the tests must start with the first command of the upload itself.
        sim->clearReceived();
    }
    bool upload(const Bytes& image, std::vector<int>* progress = nullptr)
    {
        ko::TMStream stream;
        stream.write(image.data(), int(image.size()));
        // Writing left the position at the end, and the upload reads from the current position.
        stream.seek(0, 0);
        bool ok = device->uploadFirmware(
            [progress](int p) {
                if (progress)
                    progress->push_back(p);
            },
            stream);
        sim->waitReceived(commandsExpected, 10s);
        return ok;
    }

    std::size_t commandsExpected = 0;
    // Destruction runs in reverse: the device, which holds a pointer to the port, goes before the
    // port, and the port before the simulator it is open on.
    std::unique_ptr<Simulator> sim;
    TSerial port;
    std::unique_ptr<TVerdolux> device;
};

} // namespace

TEST_F(Firmware, PagesGoThroughTheBootLoaderWithProgress)
{
    // Progress is the share of image bytes sent, rounded down: 256 of 300 gives 85, and the partly
    // filled last page gives 100.
    struct Case {
        int size;
        std::vector<int> progress;
    } cases[] = {{512, {50, 100}}, {300, {85, 100}}};
    for (const auto& c : cases) {
        connect();
        Bytes image = firmware(c.size);
        std::vector<int> progress;
        commandsExpected = 7;
        EXPECT_TRUE(upload(image, &progress)) << c.size;
        EXPECT_EQ(progress, c.progress);
        EXPECT_EQ(commands(*sim), (std::vector<std::string>{"RB", "WH", "PE", "PW", "PW", "PC", "RN"}));
        auto pages = sim->received();
        EXPECT_EQ(pages[3].payload[0], 0);
        EXPECT_EQ(pages[4].payload[0], 1);
        // the last page is filled up with 0xFF
        Bytes written = sim->firmware();
        // Both sizes take two pages of 256. The comparisons below rely on this length, as
        // std::equal gets no end for the written bytes.
        ASSERT_EQ(written.size(), 512u);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), written.begin()));
        EXPECT_TRUE(std::all_of(written.begin() + c.size, written.end(), [](auto b) { return b == 0xFF; }));
        EXPECT_FALSE(sim->bootMode());
        EXPECT_TRUE(port.isOpen()); // reopened after the restart
        EXPECT_TRUE(logged("Switch to boot mode\n"));
        EXPECT_TRUE(logged("Switch to normal mode\n"));
    }
}

TEST_F(Firmware, DeviceAlreadyInTheBootLoaderGetsNoRestartIntoIt)
{
    connect(true);
    EXPECT_TRUE(device->bootMode);
    commandsExpected = 4;
    EXPECT_TRUE(upload(firmware(100)));
    EXPECT_EQ(commands(*sim), (std::vector<std::string>{"PE", "PW", "PC", "RN"}));
}

TEST_F(Firmware, PageAnswersDecideRetries)
{
    connect(true);
    // Page 0 is refused twice and accepted at the third try, page 1 at its first: four PW, and
    // seven commands with PE, PC and RN.
    sim->inject("PW", Fault::reply("ER"), 2);
    commandsExpected = 7;
    EXPECT_TRUE(upload(firmware(512)));
    EXPECT_EQ(count(*sim, "PW"), 4);
    EXPECT_EQ(sim->firmware().size(), 512u);

    connect(true);
    // A third ER for the same page ends the upload, so neither PC nor RN follows.
    sim->inject("PW", Fault::reply("ER"), 3);
    commandsExpected = 4;
    EXPECT_FALSE(upload(firmware(512)));
    EXPECT_EQ(commands(*sim), (std::vector<std::string>{"PE", "PW", "PW", "PW"}));
    EXPECT_TRUE(logged("Error in upload firmware\n"));

    connect(true);
    // Unlike ER, the answer EW ends the upload without another try.
    sim->inject("PW", Fault::reply("EW"));
    commandsExpected = 2;
    EXPECT_FALSE(upload(firmware(512)));
    EXPECT_EQ(commands(*sim), (std::vector<std::string>{"PE", "PW"}));
}

TEST_F(Firmware, FailuresOfTheBootLoaderCommandsGiveFalse)
{
    struct Case {
        const char* command;
        Fault fault;
        const char* message;
    } cases[] = {
        {"WH", Fault::reply(std::string("Verdolux-VL100\0", 15)), "Device is not in boot mode\n"},
        {"PE", Fault::reply("ER"), "Error in command PE\n"},
        {"PC", Fault::silence(), "Error in command PC\n"},
    };
    for (const auto& c : cases) {
        connect();
        sim->inject(c.command, c.fault);
        EXPECT_FALSE(upload(firmware(10))) << c.command;
        EXPECT_TRUE(logged(c.message)) << c.message;
        EXPECT_EQ(count(*sim, "RN"), 0);
    }
}

TEST_F(Firmware, EmptyOrShortImagesAreRefused)
{
    connect(true);
    EXPECT_FALSE(upload({}));
    EXPECT_TRUE(commands(*sim).empty());
    EXPECT_TRUE(logged("uploadFirmware -> empty image, nothing sent\n"));

    ShortStream stream;
    Bytes image = firmware(300);
    stream.write(image.data(), int(image.size()));
    stream.seek(0, 0);
    EXPECT_FALSE(device->uploadFirmware(nullptr, stream));
    // Asks for one command more than expected, which gives an unwanted third one time to show up
    // in the list.
    sim->waitReceived(3, 1s);
    EXPECT_EQ(commands(*sim), (std::vector<std::string>{"PE", "PW"})); // the short second page is not sent
    EXPECT_TRUE(logged("Error in reading firmware image at page 1\n"));
}

TEST_F(Firmware, MoreThan256PagesWrapThePageNumber)
{
    connect(true);
    commandsExpected = 260;
    // 257 pages plus PE, PC and RN make 260 commands. PE has index 0, so page n is at index n + 1,
    // and page 256 at index 257 carries number 0.
    EXPECT_TRUE(upload(firmware(257 * 256)));
    auto received = sim->received();
    ASSERT_GE(received.size(), 259u);
    EXPECT_EQ(received[256].payload[0], 255);
    EXPECT_EQ(received[257].payload[0], 0);
}

TEST_F(Firmware, AFileThatCannotBeOpenedRaises)
{
    connect(true);
    EXPECT_THROW(device->uploadFirmwareFile(nullptr, folder / "VL000000.bxn"), ko::Exception);
    Bytes image = firmware(40);
    // The temporary stream is destroyed at the end of this statement, so the file is complete and
    // closed before the upload opens it.
    std::ofstream(folder / "VL000001.bxn", std::ios::binary).write(reinterpret_cast<const char*>(image.data()), 40);
    EXPECT_TRUE(device->uploadFirmwareFile(nullptr, folder / "VL000001.bxn"));
}
