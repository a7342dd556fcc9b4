// Device faults driven through the main window's real commands: what the user sees, what is on disk and
// what the device received.
#include "app/DeviceWindow.h"
#include "ui/Text.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace verdolux;
using namespace std::chrono_literals;
using verdolux::devsim::Bytes;
using verdolux::devsim::Config;
using verdolux::devsim::Fault;
using verdolux::devsim::Simulator;
using vltest::ImageBuilder;

namespace {

// The longest the window's event loop may stand still in a command (see the test's end). ThreadSanitizer
// slows the window's own work several times: a row that opens a document's window reaches 34 ms there
// beside eight busy loops, where the other builds stay under 20 ms.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VL_THREAD_SANITIZER
#endif
#endif
#ifdef VL_THREAD_SANITIZER
constexpr auto kLongestGap = 100ms;
#else
constexpr auto kLongestGap = 50ms;
#endif

// Three memory blocks of measurements.
std::vector<unsigned char> deviceImage()
{
    ImageBuilder b;
    for (int i = 0; b.bytes.size() < 600; ++i)
        b.time(2024, 5, 1, 10, i / 60, i % 60).ft(100 + i, 10);
    return b.bytes;
}

enum class Command { Download, Erase, Firmware, Online, DeviceID };

struct Row {
    const char* name;
    Command command = Command::Download;
    std::function<void(Config&)> configure = [](Config&) {};
    std::function<void(Simulator&)> beforeConnect = [](Simulator&) {};
    std::function<void(Simulator&)> arm = [](Simulator&) {}; // after the device was found
    const char* loseAt = nullptr;                            // the device is unplugged when it receives this command
    std::vector<std::string> messages = {};
    bool opened = false;  // a new document tab
    bool rawCopy = false; // output.bin holds the downloaded image
    bool erased = false;  // the device received "ME" (after the document was open)
    const char* identity = "Verdolux-VL100";
    int onlineTabs = 0;       // the online window's tabs from the device's answers; 0: no window
    bool realTimings = false; // the link's own waits: short ones would hide a read that blocks
    // with the online window open, before the user sets a switch: the device goes away
    std::function<void(Simulator&)> whileControlled = [](Simulator& s) { s.lose(); };
    const char* found = nullptr; // Device ID: the identity found, "" when none
    // the command starts while the presence check's "WH" waits for its answer, which comes identityLate
    // after the command
    bool identityOnTheLine = false;
    std::chrono::milliseconds identityLate{40};
    bool blocksOnce = false; // every memory block was asked for once
};

std::string failed(const std::string& why) { return "Download failed: " + why + ". Nothing was erased."; }
std::string notErased(const std::string& why) { return "The device memory was not erased: " + why; }
std::string eraseUnknown(int used)
{
    return "The device did not confirm the erase, so the memory may have been erased. The device now reports " +
           std::to_string(used) + " of 65536 bytes in use.";
}

// A reply to "DI" that ends at once, then goes on with what a protocol reader would take for protocols
// without names.
std::string endsEarly()
{
    std::string reply(1, '\0');
    for (int i = 0; i < 300; ++i)
        reply += std::string("\x02\0", 2);
    return reply;
}

std::vector<Row> rows()
{
    const Bytes grown = ImageBuilder().time(2024, 6, 1, 9, 0, 0).ft(7, 1).bytes;
    return {
        {.name = "Normal", .opened = true, .rawCopy = true, .erased = true},
        {.name = "SilenceToEveryBlock",
         .arm = [](Simulator& s) { s.inject("MR", Fault::silence(), -1); },
         .messages = {failed("the device stopped answering at block 1 of 3")}},
        {.name = "StallInABlock",
         .arm = [](Simulator& s) { s.inject("MR", Fault::stall(100, 1500ms)); },
         .opened = true,
         .rawCopy = true,
         .erased = true},
        {.name = "BadChecksumOnce",
         .arm = [](Simulator& s) { s.inject("MR", Fault::badChecksum()); },
         .opened = true,
         .rawCopy = true,
         .erased = true},
        {.name = "BadChecksumAlways",
         .arm = [](Simulator& s) { s.inject("MR", Fault::badChecksum(), -1); },
         .messages = {failed("the data of block 1 arrived damaged 10 times")}},
        {.name = "CutUsedMemoryBeforeErase",
         .arm = [](Simulator& s) { s.inject("ML", Fault::cut(2)); },
         .messages = {notErased("the device did not report its used memory.")},
         .opened = true,
         .rawCopy = true},
        // a measurement taken after the "ML" whose count the download read
        {.name = "MemoryGrownAfterUsedMemory",
         .beforeConnect = [grown](Simulator& s) { s.addAfterNextML(grown); },
         .messages = {notErased("its contents changed during the download.")},
         .opened = true,
         .rawCopy = true},
        {.name = "EndlessUsedMemoryBeforeErase",
         .arm = [](Simulator& s) { s.inject("ML", Fault::endless()); },
         .messages = {notErased("the device did not report its used memory.")},
         .opened = true,
         .rawCopy = true},
        // after the first damaged attempt the line never finds its place again: no request goes out
        {.name = "EndlessBlock",
         .arm = [](Simulator& s) { s.inject("MR", Fault::endless(10)); },
         .messages = {failed("the device stopped answering at block 1 of 3")}},
        {.name = "Busy",
         .arm = [](Simulator& s) { s.setBusy(true); },
         .messages = {failed("the device stopped answering at block 1 of 3")}},
        {.name = "EraseRefused",
         .arm = [](Simulator& s) { s.inject("ME", Fault::reply("EW")); },
         .messages = {notErased("the device refused the erase.")},
         .opened = true,
         .rawCopy = true,
         .erased = true},
        {.name = "EraseError",
         .arm = [](Simulator& s) { s.inject("ME", Fault::reply("ER")); },
         .messages = {notErased("the device reported an error while erasing.")},
         .opened = true,
         .rawCopy = true,
         .erased = true},
        {.name = "StallOf30sInABlock",
         .arm = [](Simulator& s) { s.inject("MR", Fault::stall(100, 30s)); },
         .opened = true,
         .rawCopy = true,
         .erased = true,
         .realTimings = true},
        {.name = "SilentAfterErase",
         .arm = [](Simulator& s) { s.inject("ME", Fault::silence()); },
         .messages = {eraseUnknown(600)},
         .opened = true,
         .rawCopy = true,
         .erased = true,
         .realTimings = true},
        {.name = "SilentDeviceAtIdentification",
         .command = Command::DeviceID,
         .arm = [](Simulator& s) { s.inject("", Fault::silence(), -1); },
         .realTimings = true,
         .found = ""},
        {.name = "BusyAtIdentification",
         .command = Command::DeviceID,
         .arm = [](Simulator& s) { s.setBusy(true); },
         .found = "Verdolux-Busy"},
        {.name = "BootMode",
         .configure = [](Config& c) { c.bootMode = true; },
         .messages = {"Unsupported device version: "},
         .identity = "Verdolux-Boot"},
        {.name = "LostDuringDownload",
         .arm =
             [](Simulator& s) {
                 s.inject("MR", Fault::stall(0, 0ms)); // the first block comes whole
                 s.inject("MR", Fault::stall(10, 60s));
             },
         .loseAt = "MR256:512",
         .messages = {failed("the connection to the device was lost at block 2 of 3")}},
        {.name = "LostDuringFirmwareUpload",
         .command = Command::Firmware,
         .arm = [](Simulator& s) { s.inject("PW", Fault::silence(), -1); },
         .loseAt = "PW",
         .messages = {"Incorect use of this function may cause malfunction of the device.\n"
                      "                         Proceed with caution.",
                      "All data will be lost", "Programming failed."}},
        {.name = "SilenceDuringFirmwareUpload",
         .command = Command::Firmware,
         .arm = [](Simulator& s) { s.inject("PW", Fault::silence(), -1); },
         .messages = {"Incorect use of this function may cause malfunction of the device.\n"
                      "                         Proceed with caution.",
                      "All data will be lost", "Programming failed."}},
        {.name = "LostWhileTheOnlineWindowAsks",
         .command = Command::Online,
         .arm = [](Simulator& s) { s.inject("GP", Fault::silence()); },
         .loseAt = "GP"},
        {.name = "LostDuringOnlineControl", .command = Command::Online, .onlineTabs = 4},
        {.name = "SilentDuringOnlineControl",
         .command = Command::Online,
         .onlineTabs = 4,
         .realTimings = true,
         // the switch is set while the presence check waits for the silent device with the port locked
         .whileControlled =
             [](Simulator& s) {
                 s.inject("WH", Fault::silence(), -1);
                 s.clearReceived();
                 ASSERT_TRUE(s.waitReceived(1, 10s));
             }},
        {.name = "ItemsEndEarlyWithBytesBehind",
         .command = Command::Online,
         .arm = [](Simulator& s) { s.inject("DI", Fault::reply(endsEarly())); },
         .onlineTabs = 1},
        // answers 40 ms late: each exchange reads its own reply, with the link's real timings
        {.name = "LateIdentityBeforeDownload",
         .opened = true,
         .rawCopy = true,
         .erased = true,
         .realTimings = true,
         .identityOnTheLine = true,
         .blocksOnce = true},
        {.name = "LateIdentityBeforeOnlineControl",
         .command = Command::Online,
         .onlineTabs = 4,
         .realTimings = true,
         .identityOnTheLine = true},
        {.name = "LateVersionAtIdentification",
         .beforeConnect = [](Simulator& s) { s.inject("VE", Fault::stall(0, 40ms)); },
         .opened = true,
         .rawCopy = true,
         .erased = true,
         .realTimings = true,
         .blocksOnce = true},
        {.name = "LateEraseStatus",
         .arm = [](Simulator& s) { s.inject("ME", Fault::stall(0, 40ms)); },
         .opened = true,
         .rawCopy = true,
         .erased = true,
         .realTimings = true},
        {.name = "LateItems",
         .command = Command::Online,
         .arm = [](Simulator& s) { s.inject("DI", Fault::stall(0, 40ms)); },
         .onlineTabs = 4,
         .realTimings = true},
        // answers later than their exchange's time-out (a second for a text, 20 s for a status)
        {.name = "MemorySizeLaterThanItsTimeOut",
         .beforeConnect = [](Simulator& s) { s.inject("MS", Fault::stall(0, 1300ms)); },
         .opened = true,
         .rawCopy = true,
         .erased = true,
         .realTimings = true,
         .blocksOnce = true},
        {.name = "IdentityLaterThanItsTimeOutBeforeAnErase",
         .command = Command::Erase,
         .messages = {"Erase all measurements on the device? " + std::to_string(deviceImage().size()) +
                      " bytes are in use."},
         .erased = true,
         .realTimings = true,
         .identityOnTheLine = true,
         .identityLate = 1300ms},
        {.name = "IdentityLaterThanItsTimeOutBeforeOnlineControl",
         .command = Command::Online,
         .onlineTabs = 4,
         .realTimings = true,
         .identityOnTheLine = true,
         .identityLate = 1300ms},
        {.name = "EraseConfirmedAfterTheStatusWait",
         .arm = [](Simulator& s) { s.inject("ME", Fault::stall(0, 20500ms)); },
         .messages = {eraseUnknown(0)},
         .opened = true,
         .rawCopy = true,
         .erased = true,
         .realTimings = true},
        {.name = "BlocksStopShort",
         .arm = [](Simulator& s) { s.inject("MR", Fault::cut(100), -1); },
         .messages = {failed("block 1 of 3 arrived incomplete 10 times")},
         .realTimings = true},
    };
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// How long the calling thread has been ready to run but waited for a processor (0 where the system does
// not tell).
std::chrono::nanoseconds queuedTime()
{
    // read without allocating: the measuring should not wait for the allocator of a sanitizer build
    char text[128] = {};
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY);
    if (fd < 0)
        return {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    long long running = 0, waiting = 0;
    if (n <= 0 || std::sscanf(text, "%lld %lld", &running, &waiting) != 2)
        return {};
    return std::chrono::nanoseconds(waiting);
}

class FaultMatrix : public app::test::DeviceWindowTest, public ::testing::WithParamInterface<Row> {
protected:
    void run(Command command)
    {
        switch (command) {
        case Command::Download: window->btDownloadClick(); break;
        case Command::Erase:
            prompts.answers = {ui::Answer::Yes};
            window->meEraseClick();
            break;
        case Command::Firmware: {
            const std::string file = home / "VL000001.bxn";
            std::ofstream(file, std::ios::binary) << std::string(600, '\x5A');
            prompts.answers = {ui::Answer::Ok, ui::Answer::Ok};
            prompts.files = {file};
            window->meUpdateFirmwareClick();
            break;
        }
        case Command::Online: window->meOnlineControlClick(); break;
        case Command::DeviceID: {
            // the search goes on in its thread: until it has ended, the window is served as usual
            bool searched = false;
            const auto refresh = module->onStateChange;
            module->onStateChange = [&] {
                searched = searched || module->state() == TDevice::kSearching;
                refresh();
            };
            window->meDeviceIDClick();
            while (!searched || module->state() == TDevice::kSearching)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            module->onStateChange = refresh;
            break;
        }
        }
    }
};

TEST_P(FaultMatrix, TheUserIsToldAndNothingIsLost)
{
    const Row& row = GetParam();
    const Bytes image = deviceImage();
    Config config;
    config.image = image;
    row.configure(config);
    std::atomic<int> tabsAtErase{-1};
    std::promise<void> reached;
    std::atomic<bool> signalled{false};
    config.onReceived = [&](const devsim::Received& r) {
        if (r.command == "ME")
            tabsAtErase = window->PageControl->count();
        if (row.loseAt && r.command == row.loseAt && !signalled.exchange(true))
            reached.set_value();
    };
    Simulator sim(config);
    row.beforeConnect(sim);
    if (row.realTimings)
        module->port()->setTimeouts(TCommTimeouts{});
    openDocument();
    connect(sim, row.identity);
    if (row.realTimings)
        module->device()->timings = TDeviceTimings{};
    row.arm(sim);
    if (row.identityOnTheLine) {
        sim.inject("WH", Fault::stall(0, row.identityLate));
        module->startMonitor();
        ASSERT_TRUE(sim.waitReceived(1, 10s));
    }
    // the device is unplugged from another thread while the command waits for it
    std::thread saboteur;
    if (row.loseAt)
        saboteur = std::thread([&, done = reached.get_future()]() mutable {
            if (done.wait_for(60s) == std::future_status::ready)
                sim.lose();
        });

    // The longest time the event loop did not run while the command went on. The time the GUI thread was
    // ready but waited for a processor of the loaded machine is left out: a blocking read or a long
    // piece of work on the GUI thread still counts in full.
    const auto start = std::chrono::steady_clock::now();
    auto lastRun = start;
    auto lastQueued = queuedTime();
    std::chrono::steady_clock::duration longestStop{}, longestWall{};
    auto eventLoopRan = [&] {
        const auto now = std::chrono::steady_clock::now();
        const auto queued = queuedTime();
        longestWall = std::max(longestWall, now - lastRun);
        longestStop = std::max(longestStop, now - lastRun - (queued - lastQueued));
        lastQueued = queued;
        lastRun = std::chrono::steady_clock::now(); // the measuring itself is no gap
    };
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, eventLoopRan);
    ticker.start(0);
    run(row.command);
    const auto took = std::chrono::steady_clock::now() - start;
    eventLoopRan();
    ticker.stop();
    if (saboteur.joinable())
        saboteur.join();

    const auto gapMs = std::chrono::duration_cast<std::chrono::milliseconds>(longestStop).count();
    const auto wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(longestWall).count();
    std::cout << "longest event-loop gap of " << row.name << ": " << gapMs << " ms (" << wallMs
              << " ms with the waits for a processor)\n";
    RecordProperty("longestGapMs", int(gapMs));
    std::cout << "the command of " << row.name << " took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";

    if (row.found) {
        EXPECT_EQ(module->deviceName(), row.found);
        if (std::string(row.found).empty()) {
            EXPECT_EQ(window->panels[0]->text(), "Device: Not Connected");
        } else {
            // busy: said so, and nothing that needs a device at rest until it answers normally
            EXPECT_EQ(window->panels[2]->text(), "Busy");
            EXPECT_FALSE(window->meDownload->isEnabled());
            EXPECT_FALSE(window->meErase->isEnabled());
            sim.setBusy(false);
            ASSERT_TRUE(linktest::serveUntil([&] { return module->state() == TDevice::kIdle; }));
            QCoreApplication::processEvents();
            EXPECT_EQ(window->panels[2]->text(), QString::number(image.size()) + " of 65536 Bytes used");
            EXPECT_TRUE(window->meDownload->isEnabled());
        }
    }
    if (row.command == Command::Online && row.onlineTabs == 0) {
        // no empty window for a device that went away while it was asked
        EXPECT_EQ(window->onlineForm, nullptr);
        EXPECT_EQ(window->panels[0]->text(), "Device: Not Connected");
    }
    if (row.command == Command::Online && row.onlineTabs == 1) {
        // only the device's own protocols: nothing of the rest of the items' reply became a button
        auto* online = dynamic_cast<TFormOnLine*>(window->onlineForm);
        ASSERT_NE(online, nullptr);
        EXPECT_TRUE(online->findChildren<QRadioButton*>().empty());
        sim.clearReceived();
        const auto buttons = online->getProtocolTab()->findChildren<QPushButton*>();
        std::vector<std::string> captions;
        for (auto* button : buttons) {
            captions.push_back(ui::fromQString(ui::captionText(button->text())));
            button->click();
        }
        EXPECT_EQ(captions, (std::vector<std::string>{"OJIP", "NPQ", "LC"}));
        ASSERT_TRUE(sim.waitReceived(3, 5s));
        std::vector<std::string> sent;
        for (const auto& r : sim.received())
            sent.push_back(r.command);
        EXPECT_EQ(sent, (std::vector<std::string>{"RPA", "RPB", "RPC"}));
    }
    if (row.command == Command::Online && row.onlineTabs > 1) {
        // the window has the controls the device described before it went away; the user goes on using it
        auto* online = dynamic_cast<TFormOnLine*>(window->onlineForm);
        ASSERT_NE(online, nullptr);
        ASSERT_EQ(online->PgCtrl->count(), row.onlineTabs);
        row.whileControlled(sim);
        const auto clicked = std::chrono::steady_clock::now();
        const auto queuedBefore = queuedTime();
        for (auto* button : online->findChildren<QRadioButton*>())
            if (!button->isChecked()) {
                button->click();
                break;
            }
        const auto click = std::chrono::steady_clock::now() - clicked - (queuedTime() - queuedBefore);
        std::cout << "the click of " << row.name << " took "
                  << std::chrono::duration_cast<std::chrono::microseconds>(click).count() << " us\n";
        // The click itself takes well under a millisecond; one that waited for the port would wait most of
        // the 1 s the presence check holds it for the silent device.
        EXPECT_LE(click, 100ms) << "the click waited for the port";
        // the switch's command finds no device to take it: the user is told
        ASSERT_TRUE(app::test::pumpUntil([&] { return texts().size() > row.messages.size(); }));
        ASSERT_TRUE(linktest::serveUntil([&] { return module->deviceName().empty(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(window->panels[0]->text(), "Device: Not Connected");
        window->meOnlineControlClick();
        EXPECT_EQ(window->onlineForm, nullptr);
    }

    // Responsive: the command came back (the longest row waits out a stall of 30 s), and the window kept
    // being served while the device made it wait. By design the window's thread waits in a command only for
    // a stopping thread and for a job's end, about 20 ms at most, and its own work (a document's window)
    // counts in full. The bound leaves room above that, and for the other threads' waits for a processor.
    EXPECT_LT(took, 90s);
    EXPECT_LE(longestStop, kLongestGap);
    EXPECT_NE(module->state(), TDevice::kDownloading);
    EXPECT_NE(module->state(), TDevice::kUploading);

    std::vector<std::string> messages = row.messages;
    if (row.command == Command::Online && row.onlineTabs > 1)
        messages.push_back("The command was not sent to the device.");
    EXPECT_EQ(texts(), messages);

    // the open document is untouched; only a good download adds a tab
    ASSERT_EQ(window->PageControl->count(), row.opened ? 2 : 1);
    EXPECT_EQ(window->PageControl->tabText(0), caption);
    EXPECT_EQ(app::test::jsonOf(*form(0)), document);
    if (row.opened) {
        EXPECT_EQ(window->PageControl->tabText(1), "Untitled - 2");
    }

    const std::string output = home / "state/Verdolux/output.bin";
    if (row.rawCopy) {
        EXPECT_EQ(vltest::readFile(output), std::string(image.begin(), image.end()));
    } else {
        EXPECT_FALSE(std::filesystem::exists(output));
    }

    int erases = 0;
    std::map<std::string, int> blockRequests;
    for (const auto& r : sim.received()) {
        erases += r.command == "ME";
        if (r.command.starts_with("MR"))
            ++blockRequests[r.command];
    }
    if (row.blocksOnce) {
        EXPECT_EQ(blockRequests.size(), 3u);
        for (const auto& [command, times] : blockRequests)
            EXPECT_EQ(times, 1) << command;
    }
    EXPECT_EQ(erases, row.erased ? 1 : 0);
    if (row.erased && row.command == Command::Download) {
        EXPECT_EQ(tabsAtErase, 2) << "erased before the document was open";
    } else if (row.command == Command::Download && !row.loseAt) {
        EXPECT_GE(sim.image().size(), image.size()) << "the measurements are still in the device";
    }
    sim.clearFaults();
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& test) { return std::string(test.param.name); });

} // namespace
