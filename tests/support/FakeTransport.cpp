/*
 * One string, input_, serves as the receive queue: write() logs the command and appends its
 * prepared reply, read() takes bytes off the front and purge() empties it. Opening or closing
 * leaves the queue alone, so unread bytes outlive a reopen.
 */
#include "support/FakeTransport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace test {

int FakeTransport::open(const std::string& path)
{
    // Closed first, so a refused path leaves the port closed even if another was open; path_ then
    // still names the last one opened.
    open_ = false;
    auto it = refused_.find(path);
    if (it != refused_.end())
        return it->second;
    path_ = path;
    open_ = true;
    hungUp_ = false;
    return 0;
}

bool FakeTransport::configure(const std::string& settings)
{
    if (!open_ || !ko::platform::parseLineSettings(settings))
        return false;
    settings_ = settings;
    return true;
}

int FakeTransport::read(void* buffer, int count, int totalMs, int intervalMs)
{
    lastTotal_ = totalMs;
    lastInterval_ = intervalMs;
    if (!open_ || hungUp_) {
        errno = open_ ? EIO : EBADF;
        return -1;
    }
    // With 4 bytes queued, a read of 10 gives 4; an empty queue gives 0, not an error.
    int n = std::min(count, int(input_.size()));
    std::memcpy(buffer, input_.data(), size_t(n));
    input_.erase(0, size_t(n));
    return n;
}

int FakeTransport::write(const void* data, int count, int)
{
    if (!open_ || hungUp_) {
        errno = open_ ? EIO : EBADF;
        return -1;
    }
    std::string bytes(static_cast<const char*>(data), size_t(count));
    writes_.push_back(bytes);
    // The whole write must equal the command: one sent in two parts finds no reply.
    auto it = replies_.find(bytes);
    if (it != replies_.end())
        input_ += it->second;
    return count;
}

void FakeTransport::purge()
{
    ++purges_;
    input_.clear();
}

int FakeTransport::waiting()
{
    if (!open_ || hungUp_)
        return -1;
    return int(input_.size());
}

int FakeTransport::waitInput(int ms)
{
    const int n = waiting();
    if (n == 0 && ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return n;
}

} // namespace test
