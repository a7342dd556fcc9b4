// The one place through which the application reaches the device: port, discovery, connection state.
#pragma once

#include "device/Koserial.h"
#include "device/Koserialdevice.h"
#include "device/Kovldevice.h"

#include <functional>
#include <memory>
#include <string>

namespace verdolux {

// Called after every state change.
using TStateChangeProc = std::function<void()>;

// What became of the erase that may follow a download.
enum class TEraseOutcome {
    notAsked, // the setting does not ask for it
    erased,
    noRawCopy,    // the download's raw copy could not be kept
    cannotErase,  // the device does not erase
    noUsedMemory, // the device did not tell its used memory again
    changed,      // the used memory is no longer what was downloaded
    refused,      // "EW"
    failed,       // "ER"
    notSent,      // the erase command did not reach the line
    ending,       // the program is ending: nothing that changes the device is sent
    unknown,      // sent, but no "OK", "EW" or "ER" came (late, cut off, or no status): the device may have
                  // erased; its used memory was read again
};

class TDevice {
public:
    // Connection states.
    enum class TState { kSearching = 1, kIdle = 2, kDownloading = 3, kUploading = 4, kOnline = 5, kBusy = 6 };
    using enum TState;

    // line: the port's line (null: a termios serial line); lister, settingsFile and timings as for
    // TSerialDevice.
    explicit TDevice(std::unique_ptr<ko::platform::Transport> line = nullptr,
                     std::unique_ptr<ko::platform::PortLister> lister = nullptr, std::string settingsFile = {},
                     const TDeviceTimings& timings = deviceTimings);
    // Stops the discovery, then closes the port.
    ~TDevice();
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;

    void stopMonitor() { discovery.stopMonitor(); }
    void startMonitor() { discovery.startMonitor(); }
    void search();
    void disconnect() { discovery.disconnect(); }
    // A raw memory dump as a record of the device's data format, marked modified; errors pass through.
    ko::Ref<TVlData> debugFile(const std::string& path);
    // The device memory as a record, marked modified, or null. Erases nothing: see eraseAfterDownload.
    ko::Ref<TVlData> download(const TProgressProc& progress);
    // After a download whose raw copy is on disk and whose data the document holds: when the setting asks
    // for it and the device can, asks the device for its used memory again and erases only when that is
    // still the number of bytes downloaded and the program is not ending.
    TEraseOutcome eraseAfterDownload();
    bool uploadFirmwareFile(const TProgressProc& progress, const char* path);
    bool uploadFirmware(const TProgressProc& progress, ko::TStream* image);
    TOnlineForm* createOnlineForm() { return device()->createOnlineForm(); }
    // Erases the device memory: erased, or refused, failed, notSent or unknown by the device's status
    // answer; ending when the end request refused the erase.
    TEraseOutcome memoryErase();

    TState state() const { return currentState; }
    // Stores the state and calls onStateChange, also when the state did not change.
    void setState(TState state);
    TVlDevice* device() const { return discovery.device(); }
    std::string portName() const { return discovery.portPath(); }
    std::string missingPort() const { return discovery.missingPort(); }
    std::string notSerialPort() const { return discovery.notSerialPort(); }
    bool noPortSet() const { return discovery.noPortSet(); }
    std::string deviceName() const { return device()->identity; }
    std::string version() const { return device()->version; }
    bool isBootMode() const { return device()->bootMode; }
    // The discovery's report codes, mapped to states; a device found busy is busy until it answers normally.
    void onDiscovery(TReport code);

    TSerial* port() { return &serialPort; }

    TStateChangeProc onStateChange;
    // whether the settings ask to erase the memory after a download; set by the application
    std::function<bool()> isMemoryErase = [] { return false; };

private:
    TSerial serialPort;
    // Members end in reverse order: the online windows' senders handed on (TCommandSender::handOn) end
    // after the discovery, whose threads then no longer hold the port, and before the port.
    struct THandedOnSenders {
        THandedOnSenders() = default;
        THandedOnSenders(const THandedOnSenders&) = delete;
        THandedOnSenders& operator=(const THandedOnSenders&) = delete;
        ~THandedOnSenders();
    } handedOnSenders;
    TSerialDevice discovery;
    TState currentState = kIdle;
};

// Pauses the presence monitor for one device command: stops it at once and starts it again when the
// scope ends, on every path, unless the command handed the device on (keepStopped) to a disconnect or a
// new search.
class TMonitorPause {
public:
    explicit TMonitorPause(TDevice& device) : device_(device) { device_.stopMonitor(); }
    ~TMonitorPause()
    {
        if (resume_)
            device_.startMonitor();
    }
    TMonitorPause(const TMonitorPause&) = delete;
    TMonitorPause& operator=(const TMonitorPause&) = delete;

    void keepStopped() { resume_ = false; }

private:
    TDevice& device_;
    bool resume_ = true;
};

// The process-wide instance: the first TDevice constructed, until it is destroyed.
extern TDevice* Device;

} // namespace verdolux
