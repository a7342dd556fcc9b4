// Device faults driven through the main window's real commands: what the user sees, what is on disk and
// what the device received.
#include "app/DeviceWindow.h"

#include <QLabel>
#include <QRadioButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

using namespace verdolux;
using namespace std::chrono_literals;
using verdolux::devsim::Bytes;
using verdolux::devsim::Config;
using verdolux::devsim::Fault;
using verdolux::devsim::Simulator;
using vltest::ImageBuilder;

namespace {

// Three memory blocks of measurements.
std::vector<unsigned char> deviceImage()
{
    ImageBuilder b;
    for (int i = 0; b.bytes.size() < 600; ++i)
        b.time(2024, 5, 1, 10, i / 60, i % 60).ft(100 + i, 10);
    return b.bytes;
}

enum class Command { Download, Firmware, Online };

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
    int onlineTabs = 0; // the online window's tabs from the device's answers
};

const std::string kUnsupported = "Unsupported device version: 1.3.1.6";

std::vector<Row> rows()
{
    const Bytes grown = ImageBuilder().time(2024, 6, 1, 9, 0, 0).ft(7, 1).bytes;
    return {
        {.name = "Normal", .opened = true, .rawCopy = true, .erased = true},
        {.name = "SilenceToEveryBlock",
         .arm = [](Simulator& s) { s.inject("MR", Fault::silence(), -1); },
         .messages = {kUnsupported}},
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
         .messages = {kUnsupported}},
        {.name = "CutUsedMemoryBeforeErase",
         .arm = [](Simulator& s) { s.inject("ML", Fault::cut(2)); },
         .opened = true,
         .rawCopy = true},
        // a measurement taken after the "ML" whose count the download read
        {.name = "MemoryGrownAfterUsedMemory",
         .beforeConnect = [grown](Simulator& s) { s.addAfterNextML(grown); },
         .opened = true,
         .rawCopy = true},
        {.name = "EndlessUsedMemoryBeforeErase",
         .arm = [](Simulator& s) { s.inject("ML", Fault::endless()); },
         .opened = true,
         .rawCopy = true},
        {.name = "EndlessBlock",
         .arm = [](Simulator& s) { s.inject("MR", Fault::endless(10)); },
         .messages = {kUnsupported}},
        {.name = "Busy", .arm = [](Simulator& s) { s.setBusy(true); }, .messages = {kUnsupported}},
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
         .messages = {kUnsupported}},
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
         .loseAt = "GP",
         .onlineTabs = 3},
        {.name = "LostDuringOnlineControl", .command = Command::Online, .onlineTabs = 4},
    };
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class FaultMatrix : public app::test::DeviceWindowTest, public ::testing::WithParamInterface<Row> {
protected:
    void run(Command command)
    {
        switch (command) {
        case Command::Download: window->btDownloadClick(); break;
        case Command::Firmware: {
            const std::string file = home / "VL000001.bxn";
            std::ofstream(file, std::ios::binary) << std::string(600, '\x5A');
            prompts.answers = {ui::Ok, ui::Ok};
            prompts.files = {file};
            window->meUpdateFirmwareClick();
            break;
        }
        case Command::Online: window->meOnlineControlClick(); break;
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
    openDocument();
    connect(sim, row.identity);
    row.arm(sim);
    // the device is unplugged from another thread while the command waits for it
    std::thread saboteur;
    if (row.loseAt)
        saboteur = std::thread([&, done = reached.get_future()]() mutable {
            if (done.wait_for(60s) == std::future_status::ready)
                sim.lose();
        });

    // the longest time the event loop did not run while the command went on
    const auto start = std::chrono::steady_clock::now();
    auto lastRun = start;
    std::chrono::steady_clock::duration longestStop{};
    auto eventLoopRan = [&] {
        const auto now = std::chrono::steady_clock::now();
        longestStop = std::max(longestStop, now - lastRun);
        lastRun = now;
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

    if (row.command == Command::Online) {
        // the window has the controls the device described before it went away; the user goes on using it
        auto* online = dynamic_cast<TFormOnLine*>(window->onlineForm);
        ASSERT_NE(online, nullptr);
        ASSERT_EQ(online->PgCtrl->count(), row.onlineTabs);
        sim.lose();
        for (auto* button : online->findChildren<QRadioButton*>())
            if (!button->isChecked()) {
                button->click();
                break;
            }
        ASSERT_TRUE(linktest::serveUntil([&] { return module->deviceName().empty(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(window->panels[0]->text(), "Device: Not Connected");
        window->meOnlineControlClick();
        EXPECT_EQ(window->onlineForm, nullptr);
    }

    // responsive: the command came back, and the window kept being served while the device made it wait
    // (each wait here is 500 ms to 3 s, the window is served every 100 ms)
    EXPECT_LT(took, 45s);
    EXPECT_LT(longestStop, 2s);
    EXPECT_NE(module->state(), TDevice::kDownloading);
    EXPECT_NE(module->state(), TDevice::kUploading);

    EXPECT_EQ(texts(), row.messages);

    // the open document is untouched; only a good download adds a tab
    ASSERT_EQ(window->PageControl->count(), row.opened ? 2 : 1);
    EXPECT_EQ(window->PageControl->tabText(0), caption);
    EXPECT_EQ(form(0)->exportJSON(), document);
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
    for (const auto& r : sim.received())
        erases += r.command == "ME";
    EXPECT_EQ(erases, row.erased ? 1 : 0);
    if (row.erased) {
        EXPECT_EQ(tabsAtErase, 2) << "erased before the document was open";
    } else if (row.command == Command::Download && !row.loseAt) {
        EXPECT_GE(sim.image().size(), image.size()) << "the measurements are still in the device";
    }
    sim.clearFaults();
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
