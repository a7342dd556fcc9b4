#include "app/Program.h"

#include "app/Wsabout.h"
#include "app/Wsgeneral.h"
#include "app/Wsmain.h"
#include "app/Wsunknprotocol.h"
#include "device/Kovlrecord.h"
#include "formula/Koformulalist.h"
#include "formula/Konumerix.h"
#include "library/Kofactory.h"
#include "library/Kolog.h"
#include "library/Kosync.h"
#include "library/Kothreads.h"
#include "platform/Paths.h"
#include "ui/Guard.h"
#include "ui/GuiPoster.h"

#include <QApplication>

#include <clocale>
#include <memory>

namespace {

std::unique_ptr<ui::GuiPoster> poster;
bool servicesUp = false; // the queue, factory and thread registry were started

} // namespace

void initProgram()
{
    // the private work folder; without one the program runs without a log
    std::string work = ko::platform::Paths::workDir();
    std::setlocale(LC_NUMERIC, "C");
    if (!work.empty())
        ko::logOpen((work + "/logfile.log").c_str());
    {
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
    // TODO(driver): create the device data module here
    // Place of the document-form factory TData: created here, after the device data module.
    fmAbout = new TfmAbout(fmMain);
    fmGeneral = new TfmGeneral(fmMain);
    // Place of the online-control form for firmware 1.1: created here, never shown from here.
    fmUnknProtocol = new TfmUnknProtocol(fmMain);

    // the catalogue makes and discards the form for an unknown protocol; no tree comes of it
    verdolux::TFormulaList::instance()->onUnknown = [](const verdolux::TProtocolPart&) -> ko::TXmlTree* {
        TfmUnknProtocol form;
        return nullptr;
    };
    fmMain->attachDevice();
}

void destroyForms()
{
    verdolux::TFormulaList::instance()->onUnknown = nullptr;
    if (fmMain)
        fmMain->closeDocuments();
    delete fmUnknProtocol;
    fmUnknProtocol = nullptr;
    delete fmGeneral;
    fmGeneral = nullptr;
    delete fmAbout;
    fmAbout = nullptr;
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
