#include "platform/SerialLine.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ko::platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// the longest a purge waits for written bytes to leave
constexpr auto kPurgeDrain = 1000ms;

struct Speed {
    int baud;
    speed_t code;
};

constexpr Speed kSpeeds[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

std::optional<int> number(std::string_view text)
{
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

enum class Wait { ready, timeOut, cut, failed };

thread_local const StopToken* heldToken = nullptr;

// ppoll() for one event until the deadline, to the nanosecond, for the program's end (ended: its eventfd,
// -1 for none) and for the calling thread's stop; failed on a hang-up or a failure, with errno
Wait waitFor(int fd, short event, Clock::time_point deadline, int ended)
{
    const int stop = heldToken ? heldToken->fd() : -1;
    for (;;) {
        const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout{time_t(ns / 1000000000), long(ns % 1000000000)};
        // a negative descriptor is left out of the poll
        pollfd p[3] = {{fd, event, 0}, {ended, POLLIN, 0}, {stop, POLLIN, 0}};
        int n = ::ppoll(p, 3, &timeout, nullptr);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Wait::failed;
        if ((p[1].revents | p[2].revents) & POLLIN)
            return Wait::cut;
        if (n == 0) {
            if (Clock::now() >= deadline)
                return Wait::timeOut;
            continue;
        }
        if (fd < 0)
            continue; // only the cut is waited for
        if (p[0].revents & event)
            return Wait::ready;
        errno = EIO; // POLLHUP, POLLERR or POLLNVAL without the event
        return Wait::failed;
    }
}

// Waits until the written bytes have left, at most until the deadline or the cut of the waits: a wedged
// adapter that never sends them must not hold its caller. The queue is looked at again when its bytes
// would have gone at the line speed; false when they did not go in time.
bool drainOutput(int fd, Clock::time_point deadline, int ended)
{
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0)
            return false;
        if (queued <= 0)
            break;
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        termios t{};
        const int baud = ::tcgetattr(fd, &t) == 0 ? baudOf(::cfgetospeed(&t)) : 0;
        const auto lineTime = std::chrono::microseconds(int64_t(queued) * 10 * 1000000 / std::max(baud, 300));
        const auto pause = std::min<Clock::duration>(deadline - now, std::max<Clock::duration>(lineTime, 100us));
        if (waitFor(-1, 0, now + pause, ended) == Wait::cut)
            return false;
    }
    // what the queue no longer counts is in the transmitter, a few bytes at most
    while (::tcdrain(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

speed_t speedCode(int baud)
{
    for (const auto& s : kSpeeds)
        if (s.baud == baud)
            return s.code;
    return B0;
}

int baudOf(speed_t code)
{
    for (const auto& s : kSpeeds)
        if (s.code == code)
            return s.baud;
    return 0;
}

std::optional<LineSettings> parseLineSettings(const std::string& text)
{
    LineSettings s;
    bool haveBaud = false;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        size_t end = text.find_first_of(" \t", i);
        if (end == std::string::npos)
            end = text.size();
        std::string_view item(text.data() + i, end - i);
        i = end;
        size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            return std::nullopt;
        std::string key = lowered(item.substr(0, eq));
        std::string_view value = item.substr(eq + 1);
        if (key == "baud") {
            auto baud = number(value);
            if (!baud || speedCode(*baud) == B0)
                return std::nullopt;
            s.baud = *baud;
            s.speed = speedCode(*baud);
            haveBaud = true;
        } else if (key == "parity") {
            std::string p = lowered(value);
            if (p.size() != 1 || std::string_view("neoms").find(p[0]) == std::string_view::npos)
                return std::nullopt;
            s.parity = char(p[0] - 'a' + 'A');
        } else if (key == "data") {
            auto bits = number(value);
            if (!bits || *bits < 5 || *bits > 8)
                return std::nullopt;
            s.dataBits = *bits;
        } else if (key == "stop") {
            auto bits = number(value);
            if (!bits || (*bits != 1 && *bits != 2))
                return std::nullopt;
            s.stopBits = *bits;
        } else {
            return std::nullopt;
        }
    }
    if (!haveBaud)
        return std::nullopt;
    return s;
}

namespace {

// sets an eventfd readable, or empties it
void setReadable(int fd, bool readable)
{
    if (fd < 0)
        return;
    if (readable) {
        ::eventfd_write(fd, 1);
    } else {
        eventfd_t value = 0;
        ::eventfd_read(fd, &value); // nothing to read is no failure here
    }
}

} // namespace

StopToken::StopToken() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopToken::~StopToken()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void StopToken::stop()
{
    stopped_ = true;
    setReadable(fd_, true);
}

void StopToken::reset()
{
    setReadable(fd_, false);
    stopped_ = false;
}

const StopToken* StopToken::current() { return heldToken; }

StopToken::Scope::Scope(const StopToken& token) : previous_(heldToken) { heldToken = &token; }

StopToken::Scope::~Scope() { heldToken = previous_; }

SerialLine::SerialLine() : ended_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SerialLine::~SerialLine()
{
    close();
    if (ended_ >= 0)
        ::close(ended_);
}

void SerialLine::endWaits(bool ended) { setReadable(ended_, ended); }

int SerialLine::open(const std::string& path)
{
    close();
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    else if (::tcgetattr(fd, &saved_) != 0 || ::ioctl(fd, TIOCEXCL) != 0)
        error = errno;
    if (error) {
        ::close(fd);
        return error;
    }
    fd_ = fd;
    return 0;
}

bool SerialLine::configure(const std::string& settings)
{
    auto s = parseLineSettings(settings);
    if (!s || fd_ < 0)
        return false;
    termios t{};
    if (::tcgetattr(fd_, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[s->dataBits - 5];
    if (s->stopBits == 2)
        t.c_cflag |= CSTOPB;
    switch (s->parity) {
    case 'E': t.c_cflag |= PARENB; break;
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, s->speed) != 0 || ::cfsetospeed(&t, s->speed) != 0)
        return false;
    return ::tcsetattr(fd_, TCSANOW, &t) == 0;
}

void SerialLine::close()
{
    if (fd_ < 0)
        return;
    ::tcsetattr(fd_, TCSANOW, &saved_);
    // the exclusive flag outlives the descriptor on a pty or an adapter; without this a reopen fails
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

int SerialLine::read(void* buffer, int count, int totalMs, int intervalMs)
{
    if (fd_ < 0 || count < 0) {
        errno = fd_ < 0 ? EBADF : EINVAL;
        return -1;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    const auto start = Clock::now();
    const auto total = start + std::chrono::milliseconds(std::max(totalMs, 0));
    int got = 0;
    while (got < count) {
        auto deadline = total;
        if (got > 0 && intervalMs > 0)
            deadline = std::min(deadline, Clock::now() + std::chrono::milliseconds(intervalMs));
        const Wait ready = waitFor(fd_, POLLIN, deadline, ended_);
        if (ready == Wait::timeOut || ready == Wait::cut)
            break;
        if (ready == Wait::failed)
            return got > 0 ? got : -1;
        ssize_t n = ::read(fd_, out + got, size_t(count - got));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n == 0)
            errno = EIO; // end of file: the far end is gone
        if (n <= 0)
            return got > 0 ? got : -1;
        got += int(n);
    }
    return got;
}

int SerialLine::write(const void* data, int count, int timeoutMs)
{
    if (fd_ < 0 || count < 0) {
        errno = fd_ < 0 ? EBADF : EINVAL;
        return -1;
    }
    const auto* in = static_cast<const unsigned char*>(data);
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    int done = 0;
    while (done < count) {
        ssize_t n = ::write(fd_, in + done, size_t(count - done));
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return -1;
        const Wait ready = waitFor(fd_, POLLOUT, deadline, ended_);
        if (ready == Wait::timeOut || ready == Wait::cut)
            break;
        if (ready == Wait::failed)
            return -1;
    }
    // the bytes the line holds are sent: reporting them as not written would have them sent again
    drainOutput(fd_, deadline, ended_);
    return done;
}

void SerialLine::purge()
{
    if (fd_ < 0)
        return;
    // only the input side: flushing the output throws away bytes a pty peer has not read yet
    drainOutput(fd_, Clock::now() + kPurgeDrain, ended_);
    ::tcflush(fd_, TCIFLUSH);
}

int SerialLine::waiting()
{
    if (fd_ < 0)
        return -1;
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0)
        return -1;
    if (n > 0)
        return n;
    pollfd p{fd_, POLLIN, 0};
    int r;
    while ((r = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    if (r < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return -1;
    return 0;
}

int SerialLine::waitInput(int ms)
{
    const int now = waiting();
    if (now != 0)
        return now;
    if (waitFor(fd_, POLLIN, Clock::now() + std::chrono::milliseconds(std::max(ms, 0)), ended_) == Wait::failed)
        return -1;
    return waiting();
}

} // namespace ko::platform
