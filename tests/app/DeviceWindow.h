// The main window with the device module over a simulated device, settings and files in a throwaway home.
#pragma once

#include "app/AppFixture.h"
#include "app/Wsdata.h"
#include "app/Wsdataform.h"
#include "app/Wsgeneral.h"
#include "app/Wsmain.h"

#include "app/online/Wsonlineform.h"
#include "device/LinkFixture.h"
#include "device/Wsdevice.h"
#include "document/Kovlrecord.h"
#include "library/Kofactory.h"
#include "library/Kolog.h"
#include "library/Kosync.h"
#include "platform/PortLister.h"
#include "ui/GuiPoster.h"

#include <QCheckBox>
#include <QTabWidget>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace app::test {

using verdolux::devsim::Simulator;

// Short waits, each still many times what the simulator needs: a text answer within 1 s, 500 ms of
// silence before a byte of a block, 200 ms of quiet before a block is asked again, one attempt at a block
// 1 s at most.
inline verdolux::TDeviceTimings shortTimings()
{
    verdolux::TDeviceTimings t = linktest::fastTimings();
    t.pollMs = 100;
    t.statusPolls = 30;
    t.bytePolls = 5;
    t.retryQuietMs = 200;
    t.blockLimitMs = 1000;
    t.reopenMs = 50;
    t.monitorMs = 100;
    return t;
}

// "Add to opened" off, "Memory Erase" on; a port read gives up after 300 ms.
class DeviceWindowTest : public AppTest {
protected:
    DeviceWindowTest()
    {
        ko::initFactory();
        try {
            verdolux::registerRecordClasses();
        } catch (const ko::Exception&) {
            // someone else holds the factory with the classes in it
        }
        ko::logOpen((home / "app.log").c_str());
        ko::initSynchronize();
        // as in the program: the event loop runs the requests of the device threads
        poster = std::make_unique<ui::GuiPoster>();
        ko::setGuiPoster(poster.get());
        general = std::make_unique<TfmGeneral>();
        fmGeneral = general.get();
        general->cbAddToOpened->setChecked(false);
        general->cbMemoryErase->setChecked(true);
        Data = new TData(nullptr, home.path());
        module = std::make_unique<verdolux::TDevice>(
            nullptr, std::make_unique<ko::platform::FixedPortLister>(std::vector<std::string>{}), settingsFile(),
            shortTimings());
        verdolux::TCommTimeouts port;
        port.readConstant = 300;
        port.readMultiplier = 0;
        port.readInterval = 50;
        module->port()->setTimeouts(port);
        module->isMemoryErase = [this] { return general->isMemoryErase(); };
        window = std::make_unique<TfmMain>();
        window->attachDevice();
        verdolux::registerOnlineForms(window.get(),
                                      [](verdolux::TDevice::TState state) { verdolux::Device->setState(state); });
    }
    ~DeviceWindowTest() override
    {
        verdolux::setOnlineFormMakers(nullptr, nullptr);
        if (window) // a test may have ended the program itself
            window->closeOnlineForm();
        if (module)
            module->onStateChange = nullptr;
        window.reset();
        module.reset();
        delete Data;
        Data = nullptr;
        fmGeneral = nullptr;
        ko::doneFactory();
        ko::setGuiPoster(nullptr);
        poster.reset();
        ko::doneSynchronize();
        ko::logClose();
    }

    void connect(Simulator& sim, const std::string& identity)
    {
        linktest::connect(*module, sim, settingsFile(), identity);
    }

    // A document the user has open before the command: a dump opened with Debug File.
    void openDocument()
    {
        vltest::ImageBuilder dump;
        dump.time(2023, 1, 2, 3, 4, 5).fo(40, 4).time(2023, 1, 2, 3, 5, 0).ft(60, 6);
        std::ofstream(home / "dump.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(dump.bytes.data()), std::streamsize(dump.bytes.size()));
        prompts.files = {home / "dump.bin"};
        window->meDebugFileClick();
        ASSERT_EQ(window->PageControl->count(), 1);
        caption = window->PageControl->tabText(0);
        document = app::test::jsonOf(*form(0));
        prompts.messages.clear();
        prompts.dialogs.clear();
    }

    TDataForm* form(int index) const { return dynamic_cast<TDataForm*>(window->PageControl->widget(index)); }

    std::vector<std::string> texts() const { return prompts.texts(); }

    std::unique_ptr<ui::GuiPoster> poster;
    std::unique_ptr<TfmGeneral> general;
    std::unique_ptr<verdolux::TDevice> module;
    std::unique_ptr<TfmMain> window;
    QString caption;
    std::string document;
};

} // namespace app::test
