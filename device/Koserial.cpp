#include "device/Koserial.h"

#include "library/Kolog.h"
#include "library/Komath.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <grp.h>
#include <sys/stat.h>
#include <utility>

namespace verdolux {

namespace {

// The group that owns the device node, by name when it has one.
std::string owningGroup(const char* path)
{
    struct stat st {};
    if (::stat(path, &st) != 0)
        return "?";
    group g{};
    group* found = nullptr;
    char buffer[4096];
    if (::getgrgid_r(st.st_gid, &g, buffer, sizeof buffer, &found) == 0 && found)
        return found->gr_name;
    return std::to_string(st.st_gid);
}

} // namespace

void TSerialIO::setHandle(ko::platform::Transport* line)
{
    std::lock_guard guard(lock_);
    handle_ = line;
}

void TSerialIO::setTimeouts(const TCommTimeouts& timeouts)
{
    std::lock_guard guard(lock_);
    timeouts_ = timeouts;
}

int TSerialIO::read(void* buffer, int count)
{
    std::lock_guard guard(lock_);
    if (!handle_)
        ko::logError("TSerialIO::read -> The handle is invalid");
    int n =
        handle_->read(buffer, count, timeouts_.readConstant + timeouts_.readMultiplier * count, timeouts_.readInterval);
    if (n < 0)
        ko::logError("TSerialIO::read -> ReadFile -> error: %d", errno);
    return n;
}

int TSerialIO::write(const char* data, int count)
{
    std::lock_guard guard(lock_);
    if (!handle_)
        ko::logError("TSerialIO::write -> The handle is invalid");
    int n = handle_->write(data, count, timeouts_.writeConstant + timeouts_.writeMultiplier * count);
    if (n < 0)
        ko::logError("TSerialIO::write -> WriteFile -> error: %d", errno);
    return n;
}

void TSerialIO::waitInput(int ms)
{
    std::lock_guard guard(lock_);
    if (handle_)
        handle_->waitInput(ms);
}

TSerial::TSerial() : TSerial(std::make_unique<ko::platform::SerialLine>()) {}

TSerial::TSerial(std::unique_ptr<ko::platform::Transport> line) : line_(std::move(line)) {}

TSerial::~TSerial() { close(); }

bool TSerial::open(const char* path, const char* settings)
{
    Owned owned(userLock_);
    close();
    std::lock_guard guard(lineLock_);
    int error = line_->open(path);
    if (error != 0) {
        ko::logPrint("TSerial::open(%s) -> Error: %d\n", path, error);
        if (error == EACCES || error == EPERM) {
            std::string group = owningGroup(path);
            ko::logPrint("TSerial::open(%s) -> no permission: the port belongs to group %s; the user must "
                         "belong to group %s\n",
                         path, group.c_str(), group.c_str());
        }
        return false;
    }
    line_->purge();
    if (!line_->configure(settings)) {
        line_->purge();
        line_->close();
        return false;
    }
    io_.setTimeouts(timeouts_);
    io_.setHandle(line_.get());
    missedQuietMs_ = -1; // a new line: what the last one still had to say is gone
    open_ = true;
    portPath_ = path;
    settings_ = settings;
    return true;
}

bool TSerial::reopen()
{
    Owned owned(userLock_);
    if (portPath_.empty() || settings_.empty())
        return false;
    std::string path = portPath_, settings = settings_;
    return open(path.c_str(), settings.c_str());
}

int TSerial::write(const char* data, int count)
{
    if (waitsEnded_)
        return -1; // the program closes: nothing new is started on the device
    try {
        return io_.write(data, count);
    } catch (const ko::Exception&) {
        return -1; // already in the log
    }
}

int TSerial::read(void* buffer, int count)
{
    try {
        return io_.read(buffer, count);
    } catch (const ko::Exception&) {
        return -1; // already in the log
    }
}

void TSerial::purge()
{
    Owned owned(userLock_);
    if (missedQuietMs_ >= 0) {
        const int quiet = std::exchange(missedQuietMs_, -1);
        drain(quiet, 2 * quiet, missedAt_, {});
    }
    std::lock_guard guard(lineLock_);
    if (open_)
        line_->purge();
}

void TSerial::answerMissed(int quietMs)
{
    Owned owned(userLock_);
    missedQuietMs_ = std::max(missedQuietMs_, std::max(quietMs, 0));
    missedAt_ = Clock::now();
}

std::string TSerial::drainQuiet(int quietMs, int limitMs, const std::function<void()>& whileWaiting)
{
    return drain(quietMs, limitMs, Clock::now(), whileWaiting);
}

std::string TSerial::drain(int quietMs, int limitMs, Clock::time_point quietSince,
                           const std::function<void()>& whileWaiting)
{
    // looked at this often for the end of the waits; a byte ends a wait at once
    constexpr auto kStopCheck = std::chrono::milliseconds(50);
    Owned owned(userLock_);
    const auto limit = Clock::now() + std::chrono::milliseconds(std::max(limitMs, 0));
    const auto quiet = std::chrono::milliseconds(std::max(quietMs, 0));
    std::string dropped;
    char buffer[kKeptBytes];
    for (;;) {
        const int waiting = inQueue();
        if (waiting < 0 || waitsEnded_)
            break;
        const auto now = Clock::now();
        if (waiting > 0) {
            const int n = read(buffer, std::min(waiting, kKeptBytes));
            if (n < 0)
                break;
            dropped.append(buffer, size_t(std::min(n, kKeptBytes - int(dropped.size()))));
            quietSince = Clock::now();
            if (quietSince >= limit)
                break;
            continue;
        }
        const auto end = std::min(quietSince + quiet, limit);
        if (now >= end)
            break;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::duration>(end - now, kStopCheck));
        if (whileWaiting)
            whileWaiting();
        waitInput(int(left.count()));
    }
    if (!dropped.empty())
        ko::logPrint("dropped after a missed answer: %s\n", ko::escapeBytes(dropped).c_str());
    return dropped;
}

void TSerial::close()
{
    Owned owned(userLock_);
    if (!open_)
        return;
    io_.setHandle(nullptr); // after the read or write under way
    std::lock_guard guard(lineLock_);
    missedQuietMs_ = -1;
    open_ = false;
    line_->purge();
    line_->close();
}

int TSerial::inQueue()
{
    std::lock_guard guard(lineLock_);
    return open_ ? line_->waiting() : -1;
}

void TSerial::waitInput(int ms) { io_.waitInput(ms); }

void TSerial::lock()
{
    userLock_.enter();
    ko::logPrint("TSerial.lock\n");
}

void TSerial::unlock()
{
    ko::logPrint("TSerial.ulock\n");
    userLock_.leave();
}

} // namespace verdolux
