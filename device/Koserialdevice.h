// Finds the device on a serial port, identifies it and watches that it stays there.
#pragma once

#include "device/Koserial.h"
#include "device/Kovldevice.h"
#include "library/Kothreads.h"
#include "platform/PortLister.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace verdolux {

// What the discovery reports to its owner.
enum class TReport { kFound = 1, kLost = 2, kTrying = 3, kIdle = 4, kBusy = 5 };

// Called on the GUI thread with a report.
using TStateProc = std::function<void(TReport code)>;

// Makes the device object for an identification answer and a version answer.
using TDeviceCreator = std::function<ko::Ref<TVlDevice>(const std::string& identity, const std::string& version)>;

class TSerialDevice : virtual public ko::TBase {
public:
    using enum TReport;

    // Loads commTimeOut from the settings (Config/TimeOut, kept to kTimeOutMin..kTimeOutMax) and writes it back.
    // lister: the ports to try after the remembered one (null: the system's); settingsFile: the settings file (empty:
    // the user's); timings: its own waits and those of the device objects it makes.
    explicit TSerialDevice(std::unique_ptr<ko::platform::PortLister> lister = nullptr, std::string settingsFile = {},
                           const TDeviceTimings& timings = deviceTimings);
    // Stops both threads and releases the device object.
    ~TSerialDevice() override;
    TSerialDevice(const TSerialDevice&) = delete;
    TSerialDevice& operator=(const TSerialDevice&) = delete;

    // the port its scans open and its device objects use; their waits end when this object goes
    void setSerial(TSerial* port);
    // Starts a new scan (after a disconnect) and returns at once.
    void search();
    void stopMonitor();
    // Starts the presence monitor unless one runs.
    void startMonitor();
    void disconnect();
    // Replaces the device object, tells the owner and, for kFound, starts the monitor.
    void setDevice(TReport code, ko::Ref<TVlDevice> next);

    // the current device object, never null
    TVlDevice* device() const { return device_.get(); }
    // the port being tried, or the port of the device found
    std::string portPath() const;
    std::string settings() const;
    // the remembered port when the scan under way or the last one found no such port; else empty
    std::string missingPort() const;
    // the remembered port when it exists but is no serial line (a file, a folder); else empty
    std::string notSerialPort() const;
    // the settings name no port (Port empty or missing): the scan tries the listed ports only
    bool noPortSet() const;

    TStateProc onState;

private:
    ko::Ref<TVlDevice> blank() const;
    // the Port setting; empty when it is missing or cannot be read
    std::string rememberedPort() const;
    std::vector<std::string> candidates(const std::string& remembered) const;
    void scan(ko::TThread* thread);
    void monitor(ko::TThread* thread);
    // The "WH" or "VE" exchange; empty when nothing came, or when a stop or the program's end cut it.
    std::string exchange(const char* command, const char* logWord);
    // Makes the device object of an identity of a known family and reports kFound with it; false when
    // the thread was stopped before or meanwhile. remember: Port and Mode are written for the device
    // taken.
    bool identify(ko::TThread* thread, const std::string& identity, const std::string& version, bool remember);
    // Runs notify on the GUI thread, unless the thread is stopped by then. next: the device object of
    // kFound.
    void report(ko::TThread* thread, TReport code, const ko::Ref<TVlDevice>& next = {});
    void notify(TReport code, const ko::Ref<TVlDevice>& next);
    bool stopped(ko::TThread* thread);
    // Ends the thread's waits, waits for it and deletes it; what it reported and has not run yet runs as
    // nothing (a stopped thread's reports are for no one: the stop's caller says what comes next).
    void stopThread(ko::TThread*& thread, ko::platform::StopToken& stop);
    // a new thread running body, holding stop
    ko::TThread* startThread(ko::platform::StopToken& stop, void (TSerialDevice::*body)(ko::TThread*));

    TSerial* serial = nullptr;
    std::atomic<bool> found{false};
    ko::TThread* scanThread = nullptr;
    ko::TThread* monitorThread = nullptr;
    ko::platform::StopToken scanStop_; // the stop of each thread, which cuts that thread's waits alone
    ko::platform::StopToken monitorStop_;
    std::atomic<bool> monitorRunning{false};
    bool closing_ = false;
    ko::TEvent stopEvent;
    std::map<std::string, TDeviceCreator> families;
    ko::Ref<TVlDevice> device_;
    std::string idReply;          // the identity of the device found; written by its kFound report
    mutable std::mutex pathLock_; // portPath and settings are written by the scan thread
    std::string portPath_;
    std::string settings_;
    std::string missingPort_;
    std::string notSerialPort_;
    bool noPortSet_ = false;

    std::unique_ptr<ko::platform::PortLister> lister_;
    std::string settingsFile_;
    TDeviceTimings timings_;
};

} // namespace verdolux
