/*
 * Runs the program's start, the device search and the shutdown against a simulated device,
 * following the search through the main window's status bar.
 */
#include "app/AppFixture.h"
#include "app/Program.h"
#include "app/Wsmain.h"
#include "device/Wsdevice.h"
#include "library/IniRegistry.h"
#include "tools/devsim/Simulator.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>

namespace {

using app::test::AppTest;
using app::test::pumpUntil;

TEST_F(AppTest, DeviceIdFindsTheSimulatorAndTheStatusBarShowsIt)
{
    verdolux::devsim::Config config;
    config.image = {1, 0x2F, 0x40, 0x69, 0xE0, 3, 0x03, 0x2C, 0x00, 0x28}; // a time and an Fo reading
    verdolux::devsim::Simulator sim(config);
    // The search reads its port from the settings, so the simulator's path must be saved there
    // before the program starts.
    ko::platform::IniRegistry().writeString("Config", "Port", sim.path());
    initProgram();
    createForms();
    ASSERT_NE(verdolux::Device, nullptr);
    EXPECT_EQ(fmMain->panels[0]->text(), "Device: Not Connected");
    ASSERT_TRUE(fmMain->meDeviceID->isEnabled());

    fmMain->meDeviceID->trigger();
    bool found = pumpUntil([] { return fmMain->panels[0]->text() == "Device: Verdolux-VL100"; });
    EXPECT_TRUE(found) << fmMain->panels[0]->text().toStdString() << " / " << fmMain->panels[2]->text().toStdString();
    // A failed search skips these checks without leaving the test, so that the forms and the
    // program are still closed below.
    if (found) {
        EXPECT_TRUE(pumpUntil([] { return verdolux::Device->state() == verdolux::TDevice::kIdle; }));
        fmMain->refresh();
        EXPECT_EQ(fmMain->panels[1]->text(), "Version: 1.3.1.6");
        // The configured image is 10 bytes long.
        EXPECT_EQ(fmMain->panels[2]->text(), "10 of 65536 Bytes used");
        EXPECT_TRUE(fmMain->meDownload->isEnabled());
    }
    destroyForms();
    doneProgram();
}

} // namespace
