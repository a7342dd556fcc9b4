#include "device/Koserialdevice.h"

#include "library/IniRegistry.h"
#include "library/Kolog.h"
#include "library/Komath.h"

#include <algorithm>
#include <filesystem>

namespace verdolux {

namespace {

const char* const kLineSettings[] = {"baud=19200 parity=N data=8 stop=1", "baud=9600 parity=N data=8 stop=1"};

std::string family(const std::string& answer) { return ko::getField(answer.c_str(), 1, "-"); }

} // namespace

TSerialDevice::TSerialDevice(std::unique_ptr<ko::platform::PortLister> lister, std::string settingsFile,
                             const TDeviceTimings& timings)
    : lister_(lister ? std::move(lister) : std::make_unique<ko::platform::PortLister>()),
      settingsFile_(std::move(settingsFile)), timings_(timings)
{
    device_ = blank();
    families["Verdolux"] = [this](const std::string& identity, const std::string& version) {
        return ko::Ref<TVlDevice>(new TVerdolux(serial, identity, version, timings_));
    };
    int timeOut = 1;
    try {
        ko::platform::IniRegistry registry(ko::platform::IniRegistry::kKey, settingsFile_);
        timeOut = std::clamp(registry.readInteger("Config", "TimeOut", 1), kTimeOutMin, kTimeOutMax);
        registry.writeInteger("Config", "TimeOut", timeOut);
    } catch (const ko::Exception&) {
        // logged; the time-out read stays in force
    }
    commTimeOut = timeOut;
}

TSerialDevice::~TSerialDevice()
{
    closing_ = true; // a report served while the threads stop starts no new monitor
    // stopped before their waits end, so that a thread whose wait is cut sees why and takes nothing
    stopEvent.set();
    if (serial)
        serial->setWaitsEnded(true); // also those of the device objects
    stopThread(scanThread, scanStop_);
    stopThread(monitorThread, monitorStop_);
}

ko::Ref<TVlDevice> TSerialDevice::blank() const { return ko::Ref<TVlDevice>(new TVlDevice(serial, "", timings_)); }

std::string TSerialDevice::portPath() const
{
    std::lock_guard guard(pathLock_);
    return portPath_;
}

std::string TSerialDevice::settings() const
{
    std::lock_guard guard(pathLock_);
    return settings_;
}

std::string TSerialDevice::missingPort() const
{
    std::lock_guard guard(pathLock_);
    return missingPort_;
}

std::string TSerialDevice::notSerialPort() const
{
    std::lock_guard guard(pathLock_);
    return notSerialPort_;
}

bool TSerialDevice::noPortSet() const
{
    std::lock_guard guard(pathLock_);
    return noPortSet_;
}

void TSerialDevice::setSerial(TSerial* port)
{
    serial = port;
    if (serial)
        serial->setWaitsEnded(false);
}

void TSerialDevice::stopThread(ko::TThread*& thread, ko::platform::StopToken& stop)
{
    stopEvent.set();
    if (thread && !thread->suspended) {
        // Its reports from now on run as nothing, its waits end at once and the GUI thread waits for its end
        // serving the request queue itself (TThread::waitFor): so the stop is short and never waits for the
        // window.
        thread->terminate();
        stop.stop();
        thread->waitFor();
    }
    if (thread)
        ko::withdrawRequests(thread); // what it reported on its way out
    ko::deleteThread(thread);
    stop.reset();
    stopEvent.reset();
}

ko::TThread* TSerialDevice::startThread(ko::platform::StopToken& stop, void (TSerialDevice::*body)(ko::TThread*))
{
    auto* thread = new ko::TThread;
    thread->onExecute = [this, &stop, body](ko::TBase* t) {
        const ko::platform::StopToken::Scope holding(stop);
        (this->*body)(dynamic_cast<ko::TThread*>(t));
    };
    return thread;
}

void TSerialDevice::search()
{
    disconnect();
    stopThread(scanThread, scanStop_);
    scanThread = startThread(scanStop_, &TSerialDevice::scan);
    scanThread->resume();
}

void TSerialDevice::stopMonitor() { stopThread(monitorThread, monitorStop_); }

void TSerialDevice::startMonitor()
{
    if ((monitorThread && monitorRunning) || closing_)
        return;
    if (monitorThread) // one that ended by itself
        ko::withdrawRequests(monitorThread);
    ko::deleteThread(monitorThread);
    monitorRunning = true;
    monitorThread = startThread(monitorStop_, &TSerialDevice::monitor);
    if (monitorThread->resume() < 0) {
        monitorRunning = false;
        ko::deleteThread(monitorThread);
    }
}

void TSerialDevice::disconnect()
{
    stopMonitor();
    found = false;
    setDevice(kLost, blank());
}

void TSerialDevice::setDevice(TReport reportCode, ko::Ref<TVlDevice> next)
{
    device_ = std::move(next);
    if (onState)
        onState(reportCode);
    if (reportCode == kFound)
        startMonitor();
}

std::string TSerialDevice::rememberedPort() const
{
    try {
        return ko::platform::IniRegistry(ko::platform::IniRegistry::kKey, settingsFile_)
            .readString("Config", "Port", "");
    } catch (const ko::Exception&) {
        return {}; // logged; the listed ports are still tried
    }
}

std::vector<std::string> TSerialDevice::candidates(const std::string& remembered) const
{
    std::vector<std::string> list;
    if (!remembered.empty())
        list = {remembered, remembered};
    for (auto& port : lister_->ports())
        list.push_back(port);
    return list;
}

bool TSerialDevice::stopped(ko::TThread* thread)
{
    return thread->terminated || stopEvent.wait(0, nullptr) == ko::TWaitResult::signalled;
}

std::string TSerialDevice::exchange(const char* command, const char* logWord)
{
    if (!serial->lockUnlessStopped())
        return {}; // stopped while another exchange held the port: cut before it began
    std::lock_guard lock(*serial, std::adopt_lock);
    ko::logPrint("%s\n", logWord);
    serial->purge();
    std::string answer;
    if (serial->write(command, 2) == 2)
        answer = readTextAnswer(*serial, firstByteMs(timings_), timings_.stepMs, stopEvent).text;
    ko::logPrint("%s: %s\n", command, ko::escapeBytes(answer).c_str());
    return answer;
}

void TSerialDevice::scan(ko::TThread* thread)
{
    const std::string remembered = rememberedPort();
    std::vector<std::string> list = candidates(remembered);
    found = false;
    {
        std::lock_guard guard(pathLock_);
        missingPort_.clear();
        notSerialPort_.clear();
        noPortSet_ = remembered.empty();
    }
    for (const auto& candidate : list) {
        for (const char* lineSettings : kLineSettings) {
            if (stopped(thread))
                break;
            {
                std::lock_guard guard(pathLock_);
                portPath_ = candidate;
                settings_ = lineSettings;
            }
            report(thread, kTrying);
            if (!serial->open(candidate.c_str(), lineSettings)) {
                std::error_code ec;
                const auto type = std::filesystem::status(candidate, ec).type();
                // told while the search goes on
                if (candidate == remembered && type == std::filesystem::file_type::not_found) {
                    std::lock_guard guard(pathLock_);
                    missingPort_ = candidate;
                } else if (candidate == remembered && type != std::filesystem::file_type::character) {
                    std::lock_guard guard(pathLock_);
                    notSerialPort_ = candidate;
                }
                continue;
            }
            // a port without a meter is let go, however the search ends: another program may need it
            struct Release {
                TSerial* port = nullptr;
                bool keep = false;
                ~Release()
                {
                    if (!keep)
                        port->close();
                }
            } release{serial};
            ko::logPrint("port: %s\n", ko::escapeBytes(candidate).c_str());
            std::string answer = exchange("WH", "WH");
            std::string name = family(answer);
            ko::logPrint("id:%s\n", ko::escapeBytes(name).c_str());
            if (answer.empty() || !families.count(name) || stopped(thread))
                continue;
            std::string version = exchange("VE", "VER");
            release.keep = identify(thread, answer, version, true);
            if (release.keep)
                return;
        }
    }
    report(thread, kIdle);
}

void TSerialDevice::monitor(ko::TThread* thread)
{
    struct Running {
        std::atomic<bool>& flag;
        ~Running() { flag = false; }
    } running{monitorRunning};

    int misses = 5;
    for (;;) {
        ko::TWaitResult r = stopEvent.wait(uint32_t(timings_.monitorMs), nullptr);
        if (r != ko::TWaitResult::timeout || thread->terminated)
            return; // stopped, or no request queue to report through
        std::string answer = exchange("WH", "WH");
        if (stopped(thread))
            return; // stopped during the exchange: the answer says nothing
        if (serial->writesRefused())
            continue; // the program's end refused it: no silence of the device
        if (hasWord(answer, "Busy")) {
            if (!device_->busy) {
                device_->busy = true;
                report(thread, kBusy);
            }
            continue;
        }
        if (!found) {
            report(thread, kLost);
            return;
        }
        // identified while busy: the first normal answer of the same family identifies it again, now that
        // it tells its version, memory and table
        if (answer != idReply && !answer.empty() && hasWord(idReply, "Busy") && family(answer) == family(idReply)) {
            if (!identify(thread, answer, exchange("VE", "VER"), false))
                return;
            misses = 5;
            continue;
        }
        if (answer == idReply) {
            device_->busy = false;
            device_->refresh();
            misses = 5;
            report(thread, kIdle);
            continue;
        }
        if (--misses == 0) {
            report(thread, kLost);
            return;
        }
    }
}

bool TSerialDevice::identify(ko::TThread* thread, const std::string& identity, const std::string& version,
                             bool remember)
{
    if (stopped(thread))
        return false;
    // the device object asks its memory and table here, off the GUI thread
    ko::Ref<TVlDevice> next = families.at(family(identity))(identity, version);
    if (stopped(thread))
        return false;
    if (remember) {
        try {
            ko::platform::IniRegistry registry(ko::platform::IniRegistry::kKey, settingsFile_);
            registry.writeString("Config", "Port", portPath());
            registry.writeString("Config", "Mode", settings());
        } catch (const ko::Exception&) {
            // logged; the device is found all the same
        }
    }
    next->identity = identity;
    next->version = version;
    report(thread, kFound, next);
    return true;
}

void TSerialDevice::report(ko::TThread* thread, TReport code, const ko::Ref<TVlDevice>& next)
{
    // waits until the report has run, unless the thread is stopped meanwhile; a report that runs after its
    // thread's stop began does nothing, and the stop withdraws it before the thread goes
    ko::synchronize(
        thread,
        [this, thread, code, next](ko::TBase*) {
            if (!thread->terminated)
                notify(code, next);
        },
        stopEvent);
}

void TSerialDevice::notify(TReport code, const ko::Ref<TVlDevice>& next)
{
    switch (code) {
    case kFound:
        found = true;
        idReply = next->identity;
        ko::logPrint("id:%s\n", ko::escapeBytes(family(idReply)).c_str());
        setDevice(kFound, next);
        break;
    case kLost:
        found = false;
        setDevice(kLost, blank());
        break;
    case kIdle:
        if (found && device_->identity != idReply) {
            device_->identity = idReply;
            device_->bootMode = hasWord(idReply, "Boot");
        }
        [[fallthrough]];
    case kTrying:
    case kBusy:
        if (onState)
            onState(code);
        break;
    }
}

} // namespace verdolux
