#include "app/Program.h"

#include "app/Wsabout.h"
#include "app/Wsdata.h"
#include "app/Wsgeneral.h"
#include "app/Wsmain.h"
#include "app/Wsunknprotocol.h"
#include "app/online/Wsonline11.h"
#include "app/online/Wsonlineform.h"
#include "dataset/koLuxData.h"
#include "device/Wsdevice.h"
#include "formula/Koformulalist.h"
#include "formula/Konumerix.h"
#include "library/Kofactory.h"
#include "library/Kolog.h"
#include "library/Kosync.h"
#include "library/Kothreads.h"
#include "platform/Paths.h"
#include "records/Kovlrecord.h"
#include "ui/Guard.h"
#include "ui/GuiPoster.h"

#include <QApplication>

#include <clocale>
#include <memory>

namespace {

std::unique_ptr<ui::GuiPoster> poster;
std::unique_ptr<verdolux::TDevice> device;
verdolux::TfmOnline11* fmOnline11 = nullptr;
bool servicesUp = false; // the queue, factory and thread registry were started

} // namespace

void initProgram()
{
    // the private work folder; without one the program runs without a log
    std::string work = ko::platform::Paths::workDir();
    std::setlocale(LC_NUMERIC, "C"); // NOLINT(concurrency-mt-unsafe): at start, before the program starts a thread
    if (!work.empty())
        ko::logOpen((work + "/logfile.log").c_str());
    { // evaluated once for its two log lines, the first of every log; the result is not used
        ko::TNumerix engine;
        engine.initFunctions();
        engine.evaluate("5-2*1-3*1");
    }
    poster = std::make_unique<ui::GuiPoster>();
    ko::setGuiPoster(poster.get());
    ko::initSynchronize();
    ko::initFactory();
    ko::initThreads();
    servicesUp = true;
    verdolux::registerRecordClasses();
}

void createForms()
{
    fmMain = new TfmMain;
    device = std::make_unique<verdolux::TDevice>();
    Data = new TData(fmMain);
    fmAbout = new TfmAbout(fmMain);
    fmGeneral = new TfmGeneral(fmMain);
    // made at start-up as the form resources list it, never shown: Online Control opens windows of its own
    fmOnline11 = new verdolux::TfmOnline11(fmMain);
    fmUnknProtocol = new TfmUnknProtocol(fmMain);

    // the catalogue makes and discards the form for an unknown protocol; no tree comes of it
    verdolux::TFormulaList::instance()->onUnknown = [](const verdolux::TProtocolPart&) -> ko::TXmlTree* {
        TfmUnknProtocol form;
        return nullptr;
    };
    device->isMemoryErase = [] { return fmGeneral && fmGeneral->isMemoryErase(); };
    verdolux::setInvertedQuery([] { return fmGeneral && fmGeneral->isInverted(); });
    verdolux::registerOnlineForms(fmMain, [](verdolux::TDevice::TState state) {
        if (verdolux::Device)
            verdolux::Device->setState(state);
    });
    fmMain->attachDevice();
}

void destroyForms()
{
    verdolux::TFormulaList::instance()->onUnknown = nullptr;
    verdolux::setInvertedQuery(nullptr);
    verdolux::setOnlineFormMakers(nullptr, nullptr);
    if (fmMain) {
        fmMain->closeDocuments();
        fmMain->closeOnlineForm();
    }
    delete fmOnline11;
    fmOnline11 = nullptr;
    delete fmUnknProtocol;
    fmUnknProtocol = nullptr;
    delete fmGeneral;
    fmGeneral = nullptr;
    delete fmAbout;
    fmAbout = nullptr;
    delete Data;
    Data = nullptr;
    // its threads stop while the request queue still runs; the window it reports to goes after it
    if (device) {
        device->onStateChange = nullptr;
        device->isMemoryErase = [] { return false; };
        device.reset();
    }
    delete fmMain;
    fmMain = nullptr;
}

void doneProgram()
{
    if (servicesUp) {
        ko::doneThreads();
        ko::doneFactory();
        ko::doneSynchronize();
        servicesUp = false;
    }
    ko::setGuiPoster(nullptr);
    poster.reset();
    ko::logClose();
}

int runProgram()
{
    ui::guard([] {
        initProgram();
        createForms();
        fmMain->show();
        QApplication::exec();
    });
    destroyForms();
    doneProgram();
    return 0;
}
