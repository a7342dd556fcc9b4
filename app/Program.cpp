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
#include "document/Kovlrecord.h"
#include "formula/Koformulalist.h"
#include "formula/Konumerix.h"
#include "library/Kofactory.h"
#include "library/Kolog.h"
#include "library/Kosync.h"
#include "library/Kothreads.h"
#include "platform/Paths.h"
#include "ui/Ending.h"
#include "ui/Guard.h"
#include "ui/GuiPoster.h"
#include "ui/Prompts.h"
#include "ui/Stacking.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace {

std::unique_ptr<ui::GuiPoster> poster;
std::unique_ptr<verdolux::TDevice> device;
verdolux::TfmOnline11* fmOnline11 = nullptr;
bool servicesUp = false; // the queue, factory and thread registry were started
int workLock = -1;       // held while this copy uses the work folder

} // namespace

void shareOneHeap()
{
    mallopt(M_ARENA_MAX, 1); // NOLINT(concurrency-mt-unsafe): first of all, before the program starts a thread
}

bool initProgram()
{
    // the private work folder; without one the program runs without a log
    std::string work = ko::platform::Paths::workDir();
    // One copy at a time uses the work folder: the log, the raw image and the error file are its own.
    // A lock file that cannot be used is logged and left; the log then still keeps each copy's lines.
    const std::string lockFile = work + "/verdolux.lock";
    int lockError = 0;
    if (!work.empty()) {
        const int lock = ko::platform::lockPrivateFile(lockFile);
        lockError = lock < 0 ? errno : 0;
        if (lock >= 0)
            workLock = lock;
        if (lockError == EWOULDBLOCK) {
            ui::prompts().message(ui::MsgKind::Information, "Verdolux is already running.", ui::Buttons::Ok);
            return false;
        }
    }
    std::setlocale(LC_NUMERIC, "C"); // NOLINT(concurrency-mt-unsafe): at start, before the program starts a thread
    if (!work.empty() && ko::logOpen((work + "/logfile.log").c_str()) == 0)
        std::fprintf(stderr, "%s/logfile.log cannot be used: the program runs without a log\n", work.c_str());
    if (lockError != 0)
        ko::logPrint("initProgram -> %s not used: %s\n", lockFile.c_str(),
                     std::generic_category().message(lockError).c_str());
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
    return true;
}

void createForms()
{
    ui::keepDialogsOnTop();
    fmMain = new TfmMain;
    device = std::make_unique<verdolux::TDevice>();
    Data = new TData(fmMain, ko::platform::Paths::resourceDir(), ko::platform::Paths::demoDir());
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
    if (workLock >= 0)
        ::close(workLock);
    workLock = -1;
}

void requestEnd()
{
    if (ui::isEnding())
        return;
    ui::beginEnding(); // the boxes showing close, the start's box too
    // so do the other dialogs (settings, about, an export's options, a file dialog), whose event loops
    // would otherwise hold the program; the message boxes have their safe answers already
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog && dialog->isVisible() && !qobject_cast<QMessageBox*>(dialog))
            dialog->reject();
    if (fmMain)
        fmMain->close();
}

int runProgram()
{
    bool started = false;
    ui::cancelEnding();
    ui::guard([&] {
        started = initProgram();
        if (!started)
            return;
        createForms();
        if (ui::isEnding()) // asked to end while the start showed a box
            return;
        fmMain->show();
        QApplication::exec();
    });
    ui::beginEnding();
    destroyForms();
    doneProgram();
    return started ? 0 : 1;
}
