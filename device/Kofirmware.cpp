// Firmware upload through the device's boot loader.
#include "device/Kovldevice.h"

#include "library/Kolog.h"
#include "library/Komath.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace verdolux {

namespace {

constexpr int kPageData = 256;
constexpr int kPageAttempts = 3;

// A short write counts as a failure, just as -1 does.
bool send(TSerial* port, const void* data, int count)
{
    return port->write(static_cast<const char*>(data), count) == count;
}

} // namespace

// The file is opened outside the try block of uploadFirmware, so an exception from opening it
// reaches the caller instead of becoming false.
bool TVerdolux::uploadFirmwareFile(const TProgressProc& progress, const std::string& path)
{
    ko::TFStream file(path, "r");
    return uploadFirmware(progress, file);
}

// Runs boot mode, PE, the pages, PC and RN in that order under one hold of the port's lock, which
// is re-entrant because the steps lock it again. A step that fails raises through logError, and
// the catch turns that into false.
bool TVerdolux::uploadFirmware(const TProgressProc& progress, ko::TStream& image)
{
    const int total = image.size();
    if (total <= 0) {
        ko::logPrint("uploadFirmware -> empty image, nothing sent\n");
        return false;
    }
    std::lock_guard lock(*port);
    int percent = 0;
    // The callback refers to progress and to the local percent, so Done clears it on every way
    // out, before percent goes out of scope.
    if (progress)
        waiting_ = [&] { progress(percent); };
    struct Done {
        std::function<void()>& waiting;
        ~Done() { waiting = nullptr; }
    } done{waiting_};
    try {
        switchToBoot();
        startProgramming();
        int remaining = total;
        bool failed = false;
        for (int page = 0; !failed && remaining > 0; ++page) {
            const int n = std::min(remaining, kPageData);
            unsigned char buffer[kPageData + 2];
            // A short last page still goes out at full length, filled up with 0xFF: an image of
            // 1000 bytes makes three full pages and one of 232 bytes plus 24 of filling.
            std::memset(buffer, 0xFF, sizeof buffer);
            // The page number is a single byte and wraps, so page 256 is sent as 0.
            buffer[0] = static_cast<unsigned char>(page);
            if (image.read(buffer + 1, n) != n)
                ko::logError("Error in reading firmware image at page %d", page & 0xFF);
            unsigned sum = 0;
            for (int i = 0; i <= kPageData; ++i)
                sum += buffer[i];
            // Makes all 258 bytes add up to 0 modulo 256: a sum of 0x1234 has the low byte 0x34,
            // so 0xCC is sent.
            buffer[kPageData + 1] = static_cast<unsigned char>(-sum);
            ko::logPrint("page %d crc %d\n", int(buffer[0]), int(buffer[kPageData + 1]));
            failed = true;
            TStatus status = TStatus::none;
            for (int attempt = 0; attempt < kPageAttempts; ++attempt) {
                // an attempt without its status finds its place again: that status may still come
                if (attempt > 0 && status != TStatus::error)
                    port->purge();
                // Reset for each attempt, so that a failed send is not judged by the status of the
                // attempt before.
                status = TStatus::none;
                if (send(port, "PW", 2) && send(port, buffer, sizeof buffer))
                    status = waitStatus();
                if (status == TStatus::ok)
                    failed = false;
                // A refusal is final, while an error or a missing status is tried again, up to
                // kPageAttempts in all.
                if (status == TStatus::ok || status == TStatus::refused)
                    break;
            }
            remaining -= n;
            // With 1000 bytes in all, 744 remain after the first page, and 25.6 is cut to 25.
            percent = int(100.0 - double(remaining) * 100.0 / double(total));
            if (progress)
                progress(percent);
        }
        if (failed)
            ko::logError("Error in upload firmware");
        if (!send(port, "PC", 2) || waitStatus() != TStatus::ok)
            ko::logError("Error in command PC");
        ko::logPrint("Switch to normal mode\n");
        send(port, "RN", 2);
        restartPort();
        return true;
    } catch (const ko::Exception&) {
        return false; // the reason is in the log
    }
}

void TVerdolux::switchToBoot()
{
    ko::logPrint("Switch to boot mode\n");
    if (bootMode)
        return;
    // A failed write raises here only when the program is ending; otherwise the identity read
    // after the restart decides.
    if (port->writeChange("RB", 2) != 2 && port->ending())
        ko::logError("Device not switched to boot mode: the program is ending");
    restartPort();
    if (ko::getField(readIdentity().c_str(), 2, "- ") != "Boot")
        ko::logError("Device is not in boot mode");
}

void TVerdolux::restartPort()
{
    // Must come before purge, which would otherwise try to resynchronise with a device that is
    // restarting.
    port->forgetMissed();
    port->purge();
    port->close();
    const auto since = std::chrono::steady_clock::now();
    // Gives up without an error when the attempts run out; switchToBoot notices through the
    // identity, which stays empty on a closed port.
    for (int attempt = 0; attempt < timings.reopenAttempts && !port->waitsEnded(); ++attempt) {
        keepAlive(since);
        std::this_thread::sleep_for(std::chrono::milliseconds(timings.reopenMs));
        if (port->reopen())
            return;
    }
}

std::string TVerdolux::readIdentity()
{
    std::lock_guard lock(*port);
    ko::logPrint("WH\n");
    // Drops bytes received earlier, so that they are not read as the answer to WH.
    port->purge();
    std::string answer;
    if (send(port, "WH", 2))
        answer = readTextAnswer(*port, firstByteMs(timings), timings.stepMs, waitEvent).text;
    ko::logPrint("WH: %s\n", ko::escapeBytes(answer).c_str());
    return answer;
}

void TVerdolux::startProgramming()
{
    ko::logPrint("PE\n");
    // writeChange refuses once the program is ending, so programming does not start then and no
    // status is waited for.
    if (port->writeChange("PE", 2) != 2 || waitStatus() != TStatus::ok)
        ko::logError("Error in command PE");
}

} // namespace verdolux
