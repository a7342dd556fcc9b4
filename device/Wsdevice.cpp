/*
 * Connects the application to one serial device: the discovery finds it, and commands go to
 * whichever device the discovery holds at that moment. Its reports arrive in onDiscovery, become
 * connection states and reach the application through onStateChange. The erase after a download is
 * the guarded path: it runs its checks first and goes on to memoryErase only when they all pass.
 */
#include "device/Wsdevice.h"

#include "device/Onlineform.h"
#include "library/Kolog.h"

namespace verdolux {

TDevice* Device = nullptr;

TDevice::TDevice(std::unique_ptr<ko::platform::Transport> line, std::unique_ptr<ko::platform::PortLister> lister,
                 std::string settingsFile, const TDeviceTimings& timings)
    : serialPort(line ? std::move(line) : std::make_unique<ko::platform::SerialLine>()),
      discovery(std::move(lister), std::move(settingsFile), timings)
{
    discovery.setSerial(&serialPort);
    discovery.onState = [this](TReport code) { onDiscovery(code); };
    // A later instance leaves the pointer alone, which is why the destructor clears it only when
    // it points to itself.
    if (!Device)
        Device = this;
}

TDevice::THandedOnSenders::~THandedOnSenders() { TCommandSender::finishHandedOn(); }

TDevice::~TDevice()
{
    // reports that come while the threads stop no longer reach this module
    discovery.onState = nullptr;
    if (Device == this)
        Device = nullptr;
}

void TDevice::search()
{
    // Stored directly, so onStateChange is not called here; onDiscovery calls it once a kTrying
    // report comes in.
    currentState = kSearching;
    discovery.search();
}

ko::Ref<TVlData> TDevice::debugFile(const std::string& path)
{
    ko::Ref<TVlData> record = device()->debugFile(path);
    if (record)
        record->modified = true;
    return record;
}

ko::Ref<TVlData> TDevice::download(const TProgressProc& progress)
{
    ko::Ref<TVlData> record = device()->download(progress);
    if (record)
        record->modified = true;
    return record;
}

TEraseOutcome TDevice::eraseAfterDownload()
{
    if (!isMemoryErase || !isMemoryErase())
        return TEraseOutcome::notAsked;
    TVlDevice* current = device();
    const int downloaded = current->savedDownload();
    if (downloaded <= 0) {
        ko::logPrint("eraseAfterDownload -> no saved download, memory not erased\n");
        return TEraseOutcome::noRawCopy;
    }
    if (!current->supports(TFeature::erase)) {
        ko::logPrint("eraseAfterDownload -> the device cannot erase, memory not erased\n");
        return TEraseOutcome::cannotErase;
    }
    // Held until memoryErase returns, so no other user of this lock gets between the comparison
    // and the erase. With 5000 bytes downloaded and 5200 in use now, the outcome is changed and
    // nothing is erased.
    std::lock_guard lock(serialPort);
    current->refresh();
    if (serialPort.ending()) { // asked while the used memory was read
        ko::logPrint("eraseAfterDownload -> the program is ending, memory not erased\n");
        return TEraseOutcome::ending;
    }
    if (!current->memLastKnown()) {
        ko::logPrint("eraseAfterDownload -> no used memory, memory not erased\n");
        return TEraseOutcome::noUsedMemory;
    }
    if (current->memLast() != downloaded) {
        ko::logPrint("eraseAfterDownload -> used memory %d != downloaded %d, memory not erased\n", current->memLast(),
                     downloaded);
        return TEraseOutcome::changed;
    }
    return memoryErase();
}

TEraseOutcome TDevice::memoryErase()
{
    TVlDevice* current = device();
    if (current->memoryErase())
        return TEraseOutcome::erased;
    switch (current->eraseStatus()) {
    case TStatus::refused: return TEraseOutcome::refused;
    case TStatus::error: return TEraseOutcome::failed;
    default: break;
    }
    // Neither status came: a command that never left is told apart from one left unanswered,
    // because only the latter may have erased something.
    if (!current->eraseSent())
        return serialPort.ending() ? TEraseOutcome::ending : TEraseOutcome::notSent;
    current->refresh(); // what the user is shown with the outcome
    return TEraseOutcome::unknown;
}

bool TDevice::uploadFirmwareFile(const TProgressProc& progress, const char* path)
{
    return device()->uploadFirmwareFile(progress, path);
}

bool TDevice::uploadFirmware(const TProgressProc& progress, ko::TStream* image)
{
    return image && device()->uploadFirmware(progress, *image);
}

void TDevice::setState(TState state)
{
    currentState = state;
    if (onStateChange)
        onStateChange();
}

void TDevice::onDiscovery(TReport code)
{
    switch (code) {
    case TSerialDevice::kFound: setState(device()->busy ? kBusy : kIdle); break;
    case TSerialDevice::kLost:
    case TSerialDevice::kIdle: setState(kIdle); break;
    case TSerialDevice::kTrying: setState(kSearching); break;
    // A busy report counts only while the device itself is flagged busy; otherwise the state stays
    // as it is and onStateChange is not called.
    case TSerialDevice::kBusy:
        if (device()->busy)
            setState(kBusy);
        break;
    default: break;
    }
}

} // namespace verdolux
