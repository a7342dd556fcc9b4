// What the user is told after a device command and what the status bar says meanwhile, through the main
// window's real commands against the simulated device.
#include "app/DeviceWindow.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

using namespace verdolux;
using verdolux::devsim::Config;
using verdolux::devsim::Fault;
using verdolux::devsim::Simulator;
using vltest::ImageBuilder;

namespace {

// Scripted prompts that also note what the main window showed when each message appeared.
class WatchingPrompts : public ui::test::ScriptedPrompts {
public:
    struct Seen {
        bool documentShown;
        std::string panel1;
    };
    explicit WatchingPrompts(TfmMain& window) : window_(window) {}
    ui::Answer showMessage(ui::MsgKind kind, const QString& text, ui::Buttons buttons, bool stayOnTop) override
    {
        seen.push_back({window_.PageControl->isVisible(), window_.panels[0]->text().toStdString()});
        return ScriptedPrompts::showMessage(kind, text, buttons, stayOnTop);
    }
    std::vector<Seen> seen;

private:
    TfmMain& window_;
};

// 480 bytes: two memory blocks
ImageBuilder measurements()
{
    ImageBuilder b;
    for (int i = 0; b.bytes.size() < 480; ++i)
        b.time(2024, 5, 1, 10, i / 60, i % 60).ft(100 + i, 10);
    EXPECT_EQ(b.bytes.size(), 480u);
    return b;
}

using DeviceMessages = app::test::DeviceWindowTest;

// A first download whose erase does not happen: its warning appears over the document, not before it.
TEST_F(DeviceMessages, TheEraseWarningAppearsOverTheShownDocument)
{
    window->show();
    std::filesystem::create_directories(home / "state/Verdolux/output.bin"); // no raw copy can be written
    Config config;
    config.image = measurements().bytes;
    Simulator sim(config);
    connect(sim, "Verdolux-VL100");
    WatchingPrompts watching(*window);

    window->btDownloadClick();
    ASSERT_EQ(watching.texts(), (std::vector<std::string>{"The device memory was not erased: the raw copy of the "
                                                          "download could not be saved."}));
    EXPECT_TRUE(watching.seen[0].documentShown);
    EXPECT_EQ(window->PageControl->count(), 1);
}

// An "ML" answer that cannot be read is said so, instead of a used memory of 0.
TEST_F(DeviceMessages, AnUnreadableUsedMemoryIsSaidSo)
{
    struct Case {
        const char* name;
        std::optional<Fault> fault; // of every "ML" answer
        bool readable;
    };
    const Case cases[] = {
        {"readable", std::nullopt, true},
        {"cut", Fault::cut(2), false},
        {"not a number", Fault::reply(std::string("4B0\0", 4)), false},
        {"negative", Fault::reply(std::string("-480\0", 5)), false},
    };
    const ImageBuilder image = measurements();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        config.image = image.bytes;
        Simulator sim(config);
        if (c.fault)
            sim.inject("ML", *c.fault, -1);
        connect(sim, "Verdolux-VL100");
        window->refresh();
        const QString panel3 = window->panels[2]->text();
        EXPECT_EQ(panel3.toStdString(), c.readable ? std::to_string(image.bytes.size()) + " of 65536 Bytes used"
                                                   : "Used memory could not be read");
        EXPECT_LE(window->panels[2]->fontMetrics().horizontalAdvance(panel3), window->panels[2]->width());
        EXPECT_EQ(window->meDownload->isEnabled(), c.readable);
    }
}

// A control list that cannot be read is said so; a window opens only when something came to put in it.
TEST_F(DeviceMessages, AnUnreadableControlListIsSaidSo)
{
    struct Case {
        const char* name;
        std::function<void(Simulator&)> arm;
        bool window;
    };
    const Case cases[] = {
        {"a list without end", [](Simulator& s) { s.inject("DI", Fault::endless()); }, false},
        {"a list cut in its first item, no protocols",
         [](Simulator& s) {
             s.inject("DI", Fault::cut(3));
             s.inject("GP", Fault::silence());
         },
         false},
        {"a list cut short, the protocols whole", [](Simulator& s) { s.inject("DI", Fault::cut(20)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        Config config;
        config.image = measurements().bytes;
        Simulator sim(config);
        connect(sim, "Verdolux-VL100");
        c.arm(sim);
        window->attachDevice();
        ASSERT_TRUE(window->meOnlineControl->isEnabled());

        window->meOnlineControl->trigger();
        EXPECT_EQ(texts(), (std::vector<std::string>{"The device's control list could not be read."}));
        EXPECT_EQ(window->onlineForm != nullptr, c.window);
        EXPECT_EQ(module->deviceName(), "Verdolux-VL100") << "still connected";
        window->closeOnlineForm();
        sim.clearFaults();
        module->stopMonitor();
    }
}

// A device unplugged during a command is forgotten at once: the outcome's message no longer names it.
TEST_F(DeviceMessages, ADeviceLostDuringACommandIsNoLongerNamed)
{
    struct Case {
        const char* name;
        std::function<void(TfmMain&)> command;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"download",
         [](TfmMain& w) { w.btDownloadClick(); },
         {"Download failed: the connection to the device was lost at block 1 of 2. Nothing was erased."}},
        {"erase",
         [](TfmMain& w) { w.meEraseClick(); },
         {"Erase all measurements on the device? 480 bytes are in use.",
          "The device memory was not erased: the erase command could not be sent to the device."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        config.image = measurements().bytes;
        Simulator sim(config);
        connect(sim, "Verdolux-VL100");
        window->attachDevice();
        WatchingPrompts watching(*window);
        watching.answers = {ui::Answer::Yes};
        sim.lose();

        c.command(*window);
        ASSERT_EQ(watching.texts(), c.messages);
        EXPECT_EQ(watching.seen.back().panel1, "Device: Not Connected");
        EXPECT_EQ(module->deviceName(), "");
    }
}

// A remembered port that does not exist is named in the status bar, during the search and after it.
TEST_F(DeviceMessages, ARememberedPortThatDoesNotExistIsNamed)
{
    const std::string gone = home / "ttyGone";
    ko::platform::IniRegistry(ko::platform::IniRegistry::kKey, settingsFile()).writeString("Config", "Port", gone);
    window->meDeviceIDClick();
    const std::string missing = "Device: Not Connected, " + gone + " not found";
    EXPECT_TRUE(app::test::pumpUntil([&] { return window->panels[0]->text().toStdString() == missing; }))
        << window->panels[0]->text().toStdString();

    // found on the remembered port: nothing is missing
    Simulator sim;
    connect(sim, "Verdolux-VL100");
    window->refresh();
    EXPECT_EQ(window->panels[0]->text().toStdString(), "Device: Verdolux-VL100");

    // the texts of the panels as a search on another port shows them, whole in their panels
    TDeviceStatus searching;
    searching.state = TDevice::kSearching;
    searching.port = "/dev/ttyUSB1";
    searching.missingPort = "/dev/ttyUSB0";
    window->refresh(searching);
    EXPECT_EQ(window->panels[0]->text(), "Device: Not Connected, /dev/ttyUSB0 not found");
    EXPECT_EQ(window->panels[2]->text(), "Searching on /dev/ttyUSB1");
    for (QLabel* panel : window->panels)
        EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->text()), panel->width()) << panel->text().toStdString();
}

// Settings that name no port, with Port empty or without it, say so in the status bar, during the search
// and after it.
TEST_F(DeviceMessages, AnEmptyOrMissingPortSettingIsNamed)
{
    const std::string gone = home / "ttyGone";
    auto searchUntil = [this](const std::string& panel1) {
        window->meDeviceIDClick();
        EXPECT_TRUE(app::test::pumpUntil([&] { return window->panels[0]->text().toStdString() == panel1; }))
            << window->panels[0]->text().toStdString();
    };
    const std::string none = "Device: Not Connected, no port set";
    for (bool written : {true, false}) {
        SCOPED_TRACE(written ? "empty" : "missing");
        ko::platform::IniRegistry settings(ko::platform::IniRegistry::kKey, settingsFile());
        settings.writeString("Config", "Port", gone);
        searchUntil("Device: Not Connected, " + gone + " not found");
        std::filesystem::remove(settingsFile());
        if (written)
            settings.writeString("Config", "Port", "");
        searchUntil(none);
    }

    TDeviceStatus searching;
    searching.state = TDevice::kSearching;
    searching.port = "/dev/ttyS0";
    searching.noPortSet = true;
    window->refresh(searching);
    EXPECT_EQ(window->panels[0]->text().toStdString(), none);
    EXPECT_EQ(window->panels[2]->text().toStdString(), "Searching on /dev/ttyS0");
    // a device found tells no more of the settings
    Simulator sim;
    connect(sim, "Verdolux-VL100");
    window->refresh();
    EXPECT_EQ(window->panels[0]->text().toStdString(), "Device: Verdolux-VL100");
}

// A remembered port that is a file or a folder is named as no serial port, during the search and after it.
TEST_F(DeviceMessages, ARememberedPortThatIsNoSerialLineIsNamed)
{
    const std::string file = home / "ttyS9";
    std::ofstream(file) << "not a port";
    ko::platform::IniRegistry(ko::platform::IniRegistry::kKey, settingsFile()).writeString("Config", "Port", file);
    window->meDeviceIDClick();
    const std::string named = "Device: Not Connected, " + file + " not a serial port";
    EXPECT_TRUE(app::test::pumpUntil([&] { return window->panels[0]->text().toStdString() == named; }))
        << window->panels[0]->text().toStdString();

    TDeviceStatus idle;
    idle.notSerialPort = "/dev/ttyUSB0";
    window->refresh(idle);
    EXPECT_EQ(window->panels[0]->text(), "Device: Not Connected, /dev/ttyUSB0 not a serial port");
    idle.notSerialPort = "/dev/serial/by-id/usb-M\xc3\xa4rz"; // a name as the system spells it, in UTF-8
    window->refresh(idle);
    EXPECT_EQ(window->panels[0]->text(),
              QString::fromUtf8("Device: Not Connected, /dev/serial/by-id/usb-März not a serial port"));
    EXPECT_LE(window->panels[0]->fontMetrics().horizontalAdvance(window->panels[0]->text()),
              window->panels[0]->width());
}

} // namespace
