// The main window's document and device commands.
#include "app/Wsmain.h"

#include "app/Wsdata.h"
#include "app/Wsdataform.h"
#include "app/Wsgeneral.h"
#include "device/Onlineform.h"
#include "device/Wsdevice.h"
#include "library/IniRegistry.h"
#include "library/Kolog.h"
#include "library/Komath.h"
#include "library/Kostream.h"
#include "platform/Paths.h"
#include "records/Kovldata.h"
#include "ui/Ending.h"
#include "ui/Guard.h"
#include "ui/Job.h"
#include "ui/Prompts.h"
#include "ui/Text.h"

#include <QAction>
#include <QCloseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>

#include <filesystem>
#include <utility>

using verdolux::TVlData;

namespace {

constexpr const char* kDataFilter = "Verdolux Data  (*.dat)";
constexpr const char* kInvalidFile = "File not contain valid data";
constexpr const char* kCorrupted = "Data in device are corrupted";

ui::FileDialog dataDialog(const char* title, const std::string& folder = {})
{
    return {title, kDataFilter, folder, "", "dat"};
}

// Why an erase the setting asked for did not happen; null when it happened or was not asked for.
const char* eraseFailure(verdolux::TEraseOutcome outcome)
{
    using verdolux::TEraseOutcome;
    switch (outcome) {
    case TEraseOutcome::noRawCopy: return "the raw copy of the download could not be saved.";
    case TEraseOutcome::cannotErase: return "the device cannot erase its memory.";
    case TEraseOutcome::noUsedMemory: return "the device did not report its used memory.";
    case TEraseOutcome::changed: return "its contents changed during the download.";
    case TEraseOutcome::refused: return "the device refused the erase.";
    case TEraseOutcome::failed: return "the device reported an error while erasing.";
    case TEraseOutcome::notSent: return "the erase command could not be sent to the device.";
    case TEraseOutcome::ending: return "the program is closing.";
    default: return nullptr;
    }
}

std::string notErased(const char* reason) { return std::string("The device memory was not erased: ") + reason; }

constexpr const char* kStoppedByEnd = "Download stopped because the program is closing. Nothing was erased.";

// An erase that was asked but not confirmed: what the device reports now, as far as it could be read.
std::string eraseUnknown(verdolux::TVlDevice& device)
{
    std::string text = "The device did not confirm the erase, so the memory may have been erased.";
    if (device.memLastKnown())
        return text +
               ko::strFormat(" The device now reports %d of %d bytes in use.", device.memLast(), device.memSize());
    return text + " Its used memory could not be read.";
}

// What the question to save a downloaded document adds after the erase that followed it.
std::string eraseNote(verdolux::TEraseOutcome outcome)
{
    switch (outcome) {
    case verdolux::TEraseOutcome::erased: return "The device memory was erased: this document holds its only copy.";
    case verdolux::TEraseOutcome::unknown:
        return "The device memory may have been erased: this document may hold the only copy of its measurements.";
    default: return {};
    }
}

// After a command whose port went away (the device was unplugged): the device is forgotten at once, so
// that nothing names it while the user reads the outcome.
void forgetIfLost(verdolux::TDevice& device, verdolux::TMonitorPause& pause)
{
    if (device.port()->inQueue() >= 0)
        return;
    pause.keepStopped();
    device.disconnect();
}

} // namespace

void TfmMain::connectCommands()
{
    auto handler = [this](QAction* action, void (TfmMain::*command)()) {
        connect(action, &QAction::triggered, this, [this, command] { ui::guard([&] { (this->*command)(); }); });
    };
    handler(meLoad, &TfmMain::btOpenClick);
    handler(meSave, &TfmMain::meSaveClick);
    handler(meClose, &TfmMain::meCloseClick);
    handler(meCloseAll, &TfmMain::meCloseAllClick);
    handler(meExport, &TfmMain::meExportClick);
    handler(meExportJSON, &TfmMain::meExportJSONClick);
    handler(meDebugFile, &TfmMain::meDebugFileClick);
    handler(meDownload, &TfmMain::btDownloadClick);
    handler(meErase, &TfmMain::meEraseClick);
    handler(meUpdateFirmware, &TfmMain::meUpdateFirmwareClick);
    handler(meOnlineControl, &TfmMain::meOnlineControlClick);
    handler(meAttachGPSFile, &TfmMain::meAttachGPSFileClick);
    handler(UpdateFirmvareviaHalvornserver, &TfmMain::UpdateFirmvareviaHalvornserverClick);
    connect(btDownload, &QToolButton::clicked, meDownload, &QAction::trigger);
    connect(btOpen, &QToolButton::clicked, meLoad, &QAction::trigger);
    connect(btSave, &QToolButton::clicked, meSave, &QAction::trigger);
    connect(btExport, &QToolButton::clicked, meExport, &QAction::trigger);
}

TDataForm* TfmMain::formAt(int index) const { return dynamic_cast<TDataForm*>(PageControl->widget(index)); }

void TfmMain::closeTab(int index)
{
    QWidget* page = PageControl->widget(index);
    PageControl->removeTab(index);
    delete page;
}

// The save question for a modified document. Yes shows the save dialog and saves; when that dialog is
// cancelled or the save fails the answer becomes Cancel, so that nothing unsaved is closed. It waits for
// the user also while the program ends.
ui::Answer TfmMain::askToSave(int index, ui::Buttons buttons)
{
    ui::KeepBoxes kept;
    TDataForm* form = formAt(index);
    QString question = "Save data \"" + ui::captionText(PageControl->tabText(index)) + "\"";
    if (!form->eraseNote.empty())
        question += "? " + ui::toQString(form->eraseNote);
    const ui::Answer answer = ui::prompts().showMessage(ui::MsgKind::Confirmation, question, buttons);
    if (answer != ui::Answer::Yes)
        return answer;
    std::optional<std::string> file = ui::prompts().saveFile(dataDialog("Save"));
    if (!file || !ui::guard([&] { form->saveToFile(*file); }, *file))
        return ui::Answer::Cancel;
    return ui::Answer::Yes;
}

TDataForm* TfmMain::openRecord(TVlData* record, const std::string& file, const char* failure)
{
    try {
        TDataForm* active = formAt(PageControl->currentIndex());
        if (fmGeneral && fmGeneral->isAddToOpened() && active && active->addData(record))
            return active;
        TDataForm* form = Data->createForm(record);
        if (form) {
            if (!file.empty())
                form->setFileName(file);
            addDocument(form);
        }
        return form;
    } catch (const std::exception&) {
        ui::prompts().message(ui::MsgKind::Warning, failure, ui::Buttons::Ok);
        return nullptr;
    }
}

void TfmMain::btOpenClick()
{
    ko::platform::IniRegistry reg;
    std::optional<std::string> file =
        ui::prompts().openFile(dataDialog("Load", reg.readString("Config", "DataPath", "")));
    if (!file)
        return;
    reg.writeString("Config", "DataPath", std::filesystem::path(*file).parent_path().string() + "/");
    operation([&] {
        ko::Ref<ko::TBase> object;
        try {
            // a large file takes a while to read
            ui::runJob([&] {
                ko::TFStream in(*file, "rb");
                object.reset(ko::TStream::loadObject(in));
            });
            if (!object || !dynamic_cast<TVlData*>(object.get()))
                ko::logErrorText(kInvalidFile);
        } catch (const std::exception&) {
            ui::prompts().message(ui::MsgKind::Warning, kInvalidFile, ui::Buttons::Ok);
            return;
        }
        openRecord(dynamic_cast<TVlData*>(object.get()), *file, kInvalidFile);
    });
    refresh();
}

void TfmMain::meSaveClick()
{
    const int index = PageControl->currentIndex();
    TDataForm* form = formAt(index);
    if (!form)
        return;
    std::optional<std::string> file = ui::chooseSaveFile(dataDialog("Save"));
    if (!file || !ui::guard([&] { form->saveToFile(*file); }, *file))
        return;
    PageControl->setTabText(index, ui::plainCaption(ui::pathToQString(*file)));
}

void TfmMain::meCloseClick()
{
    const int index = PageControl->currentIndex();
    TDataForm* form = formAt(index);
    if (!form)
        return;
    if (form->isModified() && askToSave(index, ui::Buttons::YesNoCancel) == ui::Answer::Cancel)
        return;
    closeTab(index);
    refresh();
}

void TfmMain::meCloseAllClick()
{
    for (int index = PageControl->count() - 1; index >= 0; --index) {
        TDataForm* form = formAt(index);
        if (form && form->isModified() && askToSave(index, ui::Buttons::YesNoCancel) == ui::Answer::Cancel)
            break;
        closeTab(index);
    }
    refresh();
}

bool TfmMain::FormCloseQuery()
{
    for (int index = 0; index < PageControl->count(); ++index) {
        TDataForm* form = formAt(index);
        if (!form || !form->isModified())
            continue;
        switch (askToSave(index, ui::Buttons::YesNoCancelNoToAll)) {
        case ui::Answer::Cancel: PageControl->setCurrentIndex(index); return false;
        case ui::Answer::NoToAll: return true;
        default: break;
        }
    }
    return true;
}

void TfmMain::closeEvent(QCloseEvent* event)
{
    // Nothing is destroyed under a running command: the close waits for its end, which comes soon. The
    // server download ends at once; the device has a moment to end what it does (a short download still
    // reaches its document), then its waits end. A firmware upload is left to finish: cut short, it would
    // leave the device half programmed. Boxes close by themselves meanwhile, but for the save question.
    ui::beginEnding();
    if (operations_ > 0) {
        closePending_ = true;
        if (cancel_)
            ui::guard(cancel_);
        if (!closeGrace_.isActive())
            closeGrace_.start();
        event->ignore();
        return;
    }
    bool allowed = false;
    ui::guard([&] { allowed = FormCloseQuery(); });
    if (allowed && isVisible())
        rememberPlace();
    if (allowed) {
        event->accept();
    } else {
        ui::cancelEnding(); // the user keeps the program
        event->ignore();
    }
}

void TfmMain::meExportClick()
{
    // the other commands wait and closing is postponed while the export is written
    if (TDataForm* form = formAt(PageControl->currentIndex()))
        operation([&] { form->exportData(); });
}

namespace {

// Passes the bytes on with every ASCII capital made small, as the JSON file holds them.
class TLowerCaseStream : public ko::TStream {
public:
    explicit TLowerCaseStream(ko::TStream& target) : target_(target) {}
    int write(const void* data, int count) override
    {
        std::string text(static_cast<const char*>(data), static_cast<size_t>(std::max(count, 0)));
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return target_.write(text.data(), count);
    }
    int read(void*, int) override { return 0; }
    int seek(int offset, int origin) override { return target_.seek(offset, origin); }
    int size() override { return target_.size(); }
    int position() override { return target_.position(); }
    bool eof() override { return true; }

private:
    ko::TStream& target_;
};

} // namespace

void TfmMain::meExportJSONClick()
{
    TDataForm* form = formAt(PageControl->currentIndex());
    if (!form)
        return;
    std::optional<std::string> file = ui::chooseSaveFile(ui::exportDialog());
    if (!file)
        return;
    ui::guard(
        [&] {
            ko::TAtomicFStream out(*file);
            TLowerCaseStream lower(out);
            operation([&] { form->writeOffThread([&] { form->exportJSON(lower); }); });
            if (!out.commit())
                ko::logError("TfmMain::meExportJSONClick -> %s", out.error().c_str()); // names the file and the reason
        },
        *file);
}

void TfmMain::meDebugFileClick()
{
    if (!verdolux::Device)
        return;
    std::optional<std::string> file = ui::prompts().openFile({"Debug File", "binary file (*.bin)", "", "", "bxn"});
    if (!file)
        return;
    operation([&] {
        ko::Ref<TVlData> record;
        try {
            ui::runJob([&] { record = verdolux::Device->debugFile(*file); });
            if (!record)
                ko::logErrorText(kCorrupted);
        } catch (const std::exception&) {
            ui::prompts().message(ui::MsgKind::Warning, kCorrupted, ui::Buttons::Ok);
            return;
        }
        openRecord(record.get(), "", kCorrupted);
    });
    refresh();
}

void TfmMain::operation(const std::function<void()>& command)
{
    ++operations_;
    refresh();
    auto end = [this] {
        --operations_;
        refresh();
        if (operations_ == 0 && closePending_) {
            closePending_ = false;
            closeGrace_.stop();
            // a window the user kept (a document not to be closed unsaved) waits for the device again
            if (!close() && verdolux::Device) {
                verdolux::Device->port()->setWaitsEnded(false);
                if (std::exchange(searchWhenKept_, false))
                    verdolux::Device->search();
            }
        }
    };
    try {
        command();
    } catch (...) {
        end();
        throw;
    }
    end();
}

void TfmMain::btDownloadClick()
{
    verdolux::TDevice* device = verdolux::Device;
    if (!device || ui::isEnding())
        return;
    operation([&] {
        verdolux::TMonitorPause pause(*device);
        gauge->setValue(0);
        device->setState(verdolux::TDevice::kDownloading);
        ui::guard([&] {
            ko::Ref<TVlData> record;
            try {
                ui::runJob([&] { record = device->download([this](int percent) { onProgress(percent); }); });
            } catch (const std::exception&) {
                // the image came, but no record could be built of it (the raw copy is in output.bin)
                ui::prompts().message(ui::MsgKind::Warning, kCorrupted, ui::Buttons::Ok);
                return;
            }
            if (!record) {
                const std::string failure = device->device()->downloadFailure();
                const std::string version = device->version();
                forgetIfLost(*device, pause);
                if (!failure.empty() && ui::isEnding()) { // cut by the end request: the user's stop
                    ui::prompts().message(ui::MsgKind::Warning, kStoppedByEnd, ui::Buttons::Ok);
                    return;
                }
                ui::prompts().message(ui::MsgKind::Error,
                                      failure.empty() ? "Unsupported device version: " + version
                                                      : "Download failed: " + failure + ". Nothing was erased.",
                                      ui::Buttons::Ok);
                return;
            }
            // the memory is erased only once the document holds its data; the outcome is that document's,
            // whatever tab shows meanwhile
            const QPointer<TDataForm> received = openRecord(record.get(), "", kCorrupted);
            if (!received)
                return;
            verdolux::TEraseOutcome erase = verdolux::TEraseOutcome::notAsked;
            if (ui::isEnding())
                ko::logPrint("The program is ending: the memory is not erased after the download\n");
            else
                ui::runJob([&] { erase = device->eraseAfterDownload(); });
            // an earlier download merged into it may have made it the only copy already
            if (const std::string note = eraseNote(erase); received && !note.empty())
                received->eraseNote = note;
            forgetIfLost(*device, pause);
            tellErase(erase);
        });
        device->setState(verdolux::TDevice::kIdle);
    });
}

void TfmMain::meEraseClick()
{
    verdolux::TDevice* device = verdolux::Device;
    if (!device)
        return;
    // the measurements go for good: only on the user's Yes, which is not the default
    const std::string question =
        ko::strFormat("Erase all measurements on the device? %d bytes are in use.", device->device()->memLast());
    if (ui::prompts().message(ui::MsgKind::Confirmation, question, ui::Buttons::YesNoDefaultNo) != ui::Answer::Yes)
        return;
    operation([&] {
        verdolux::TMonitorPause pause(*device);
        ui::guard([&] {
            verdolux::TEraseOutcome erase = verdolux::TEraseOutcome::notSent;
            ui::runJob([&] { erase = device->memoryErase(); });
            forgetIfLost(*device, pause);
            tellErase(erase);
        });
    });
}

void TfmMain::tellErase(verdolux::TEraseOutcome outcome)
{
    verdolux::TDevice* device = verdolux::Device;
    if (device && device->state() != verdolux::TDevice::kIdle)
        device->setState(verdolux::TDevice::kIdle); // the status bar then shows the device, not the command
    else
        refresh();
    if (outcome == verdolux::TEraseOutcome::unknown && device) {
        ui::prompts().message(ui::MsgKind::Warning, eraseUnknown(*device->device()), ui::Buttons::Ok);
    } else if (const char* reason = eraseFailure(outcome)) {
        ui::prompts().message(ui::MsgKind::Warning, notErased(reason), ui::Buttons::Ok);
    }
}

void TfmMain::meUpdateFirmwareClick()
{
    verdolux::TDevice* device = verdolux::Device;
    if (!device)
        return;
    if (!confirmFirmwareUpdate())
        return;
    operation([&] {
        verdolux::TMonitorPause pause(*device);
        ko::platform::IniRegistry reg;
        std::optional<std::string> file = ui::prompts().openFile(
            {"Open", "binary file (VL??????.bxn)", reg.readString("Config", "BxnPath", ""), "", "bxn"});
        if (!file)
            return;
        ui::guard([&] { reg.writeString("Config", "BxnPath", std::filesystem::path(*file).parent_path().string()); });
        if (ui::prompts().message(ui::MsgKind::Warning, "All data will be lost", ui::Buttons::OkCancel) ==
            ui::Answer::Ok)
            programDevice([&](const std::function<void(int)>& progress) {
                return device->uploadFirmwareFile(progress, file->c_str());
            });
        pause.keepStopped();
        searchAfterUpload();
    });
}

void TfmMain::searchAfterUpload()
{
    if (!ui::isEnding()) {
        verdolux::Device->search();
        return;
    }
    ko::logPrint("The program is ending: no search after the firmware upload\n");
    searchWhenKept_ = true;
}

bool TfmMain::confirmFirmwareUpdate()
{
    return ui::prompts().message(ui::MsgKind::Warning,
                                 "Incorect use of this function may cause malfunction of the device.\n"
                                 "                         Proceed with caution.",
                                 ui::Buttons::OkCancel) == ui::Answer::Ok;
}

// Runs one firmware upload with the gauge, then shows its result on top of all windows.
void TfmMain::programDevice(const std::function<bool(const std::function<void(int)>&)>& upload)
{
    verdolux::TDevice* device = verdolux::Device;
    operation([&] {
        device->setState(verdolux::TDevice::kUploading);
        bool ok = false;
        const bool ran =
            ui::guard([&] { ui::runJob([&] { ok = upload([this](int percent) { onProgress(percent); }); }); });
        device->disconnect();
        device->setState(verdolux::TDevice::kIdle);
        if (ran) {
            if (ok)
                ui::prompts().message(ui::MsgKind::Information, "Programming completed successfully.", ui::Buttons::Ok,
                                      true);
            else
                ui::prompts().message(ui::MsgKind::Error, "Programming failed.", ui::Buttons::Ok, true);
        }
    });
}

// A toggle: the open online-control window closes; otherwise the device's firmware may offer one.
void TfmMain::meOnlineControlClick()
{
    if (onlineForm) {
        closeOnlineForm();
        return;
    }
    verdolux::TDevice* device = verdolux::Device;
    if (!device || ui::isEnding())
        return;
    operation([&] {
        verdolux::TMonitorPause pause(*device);
        bool lost = false;
        ui::guard([&] {
            onlineForm = device->createOnlineForm();
            // a window that could not ask the device because it went away is not made
            lost =
                !onlineForm && device->device()->supports(verdolux::TFeature::online) && device->port()->inQueue() < 0;
            if (onlineForm)
                onlineForm->onDestroy = [this] { onlineFormDestroy(); };
            if (auto* window = dynamic_cast<QWidget*>(onlineForm))
                window->show();
            dockOnlineForm();
        });
        if (lost) {
            pause.keepStopped();
            device->disconnect();
        }
    });
}
