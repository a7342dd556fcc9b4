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

// Longest text the device answers with; a longer run of bytes without a zero is none.
constexpr size_t kTextLimit = 255;
// how much of what a resynchronisation drops goes to the log
constexpr size_t kKeptBytes = 256;

bool isVersion(const std::string& text)
{
    return text.find('.') != std::string::npos &&
           std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || ko::isDigit(c); });
}

// Any identity, where the device's own is not known yet.
bool isIdentity(const std::string& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }) &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

} // namespace

bool hasWord(const std::string& text, const char* word)
{
    // fields 0, 1, 2 ... until one is empty; there are never more fields than characters
    for (int k = 0; k <= int(text.size()); ++k) {
        std::string field = ko::getField(text.c_str(), k, "- ");
        if (field.empty())
            return false;
        if (field == word)
            return true;
    }
    return false;
}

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
    if (portPath_ != path) {
        missedMs_ = -1; // another line: what the last one still had to say is gone
        outOfStep_ = false;
    }
    identity_.clear(); // which device answers here is found anew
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
    Owned owned(userLock_);
    return outOfStep_ ? -1 : send(data, count);
}

int TSerial::writeChange(const char* data, int count)
{
    Owned owned(userLock_);
    if (ending_) {
        ko::logPrint("The program is ending: %s not sent\n",
                     ko::escapeBytes(std::string_view(data, size_t(std::max(count, 0)))).c_str());
        return -1;
    }
    return write(data, count);
}

int TSerial::send(const char* data, int count)
{
    if (refused_)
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
    if (missedMs_ >= 0 && open_ && !refused_) {
        outOfStep_ = !resynchronise(missedMs_);
        if (!outOfStep_)
            missedMs_ = -1;
    }
    std::lock_guard guard(lineLock_);
    if (open_)
        line_->purge();
}

void TSerial::answerMissed(int answerMs)
{
    Owned owned(userLock_);
    missedMs_ = std::max(missedMs_, std::max(answerMs, 0));
}

bool TSerial::answerPending()
{
    Owned owned(userLock_);
    return missedMs_ >= 0;
}

void TSerial::forgetMissed()
{
    Owned owned(userLock_);
    missedMs_ = -1;
    outOfStep_ = false;
}

void TSerial::expectIdentity(const std::string& identity)
{
    Owned owned(userLock_);
    identity_ = identity;
}

bool TSerial::resynchronise(int answerMs)
{
    {
        std::lock_guard guard(lineLock_);
        line_->purge();
    }
    const auto wait = std::chrono::milliseconds(answerMs);
    // The rest of the missed answer may come up to four answers' time after the exchange gave up on it
    // (a late answer of 5 s against a wait of 1 s), the identity behind it at once; then the version and
    // the quiet behind it take one each. Where no device has identified itself since the line opened, a
    // search is under way: it waits an answer's time, as the exchange it stands before would, so that a
    // search past a port without a meter costs its attempts' waits.
    const auto start = Clock::now();
    const auto limit = start + 7 * wait;
    const std::string family = ko::getField(identity_.c_str(), 1, "-");
    const bool foundNormal = !hasWord(identity_, "Busy") && !hasWord(identity_, "Boot");
    std::string dropped;
    bool inStep = false;
    bool versionAsked = false;
    auto firstByte = start + (identity_.empty() ? 1 : 5) * wait;
    if (send("WH", 2) == 2) {
        for (;;) {
            std::optional<std::string> text = readZeroEnded(std::min(firstByte, limit), limit, dropped);
            if (!text)
                break;
            firstByte = Clock::now() + wait;
            // From the last mention of the device's family on, as the late bytes may end without a zero
            // byte in front of the device's own answer: its identity, its busy or boot form, or, where it
            // was found busy or booting, any identity of its family.
            std::string own = isIdentity(*text) ? *text : std::string();
            if (!identity_.empty()) {
                const size_t at = text->rfind(family + '-');
                own = at == std::string::npos ? std::string() : text->substr(at);
            }
            const bool otherForm = hasWord(own, "Busy") || hasWord(own, "Boot");
            const bool identity = identity_.empty() || !foundNormal ? !own.empty() : own == identity_;
            if (identity && !otherForm && !versionAsked) {
                versionAsked = true;
                if (send("VE", 2) != 2)
                    break;
                continue;
            }
            const bool last = otherForm || (versionAsked && isVersion(*text));
            // a late answer may hold the same texts: the device's own answers are the last it sends
            if (last && quietUntil(std::min(firstByte, limit))) {
                inStep = true;
                break;
            }
            if (dropped.size() < kKeptBytes)
                dropped.append(text->substr(0, kKeptBytes - dropped.size())).push_back('\0');
        }
    }
    if (!dropped.empty())
        ko::logPrint("dropped after a missed answer: %s\n", ko::escapeBytes(dropped).c_str());
    ko::logPrint(inStep ? "in step again after a missed answer\n" : "not in step after a missed answer\n");
    return inStep;
}

bool TSerial::quietUntil(Clock::time_point until)
{
    for (auto now = Clock::now(); inQueue() == 0; now = Clock::now()) {
        if (waitsEnded())
            return false;
        if (now >= until)
            return true;
        waitInput(int(std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
    }
    return false;
}

std::optional<std::string> TSerial::readZeroEnded(Clock::time_point firstByte, Clock::time_point limit,
                                                  std::string& dropped)
{
    std::string text;
    for (;;) {
        // the limit holds also while bytes keep coming
        const auto now = Clock::now();
        if (now >= limit || waitsEnded())
            return std::nullopt;
        const auto end = text.empty() ? firstByte : limit;
        int waiting = inQueue();
        if (waiting == 0 && now < end) {
            waitInput(int(std::chrono::ceil<std::chrono::milliseconds>(end - now).count()));
            waiting = inQueue();
        }
        if (waiting <= 0)
            return std::nullopt;
        char c = 0;
        if (read(&c, 1) != 1)
            return std::nullopt;
        if (c == 0)
            return text;
        text += c;
        if (text.size() > kTextLimit) {
            // no text of the device's is longer: the bytes in front are no part of it
            if (dropped.size() < kKeptBytes)
                dropped += text.front();
            text.erase(0, 1);
        }
    }
}

void TSerial::setWaitsEnded(bool ended)
{
    std::lock_guard guard(cutLock_);
    refused_ = ended;
    if (ended == ended_)
        return;
    ended_ = ended;
    line_->endWaits(ended);
}

bool TSerial::waitsEnded() const
{
    const ko::platform::StopToken* stop = ko::platform::StopToken::current();
    return ended_ || (stop && stop->stopped());
}

void TSerial::close()
{
    Owned owned(userLock_);
    if (!open_)
        return;
    io_.setHandle(nullptr); // after the read or write under way
    std::lock_guard guard(lineLock_);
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

void TSerial::UserLock::lock()
{
    std::unique_lock guard(state_);
    const auto me = std::this_thread::get_id();
    released_.wait(guard, [&] { return depth_ == 0 || owner_ == me; });
    owner_ = me;
    ++depth_;
}

bool TSerial::UserLock::try_lock_for(std::chrono::milliseconds wait)
{
    std::unique_lock guard(state_);
    const auto me = std::this_thread::get_id();
    if (!released_.wait_for(guard, wait, [&] { return depth_ == 0 || owner_ == me; }))
        return false;
    owner_ = me;
    ++depth_;
    return true;
}

void TSerial::UserLock::unlock()
{
    std::lock_guard guard(state_);
    if (--depth_ == 0) {
        owner_ = {};
        released_.notify_all();
    }
}

void TSerial::lock()
{
    userLock_.lock();
    ko::logPrint("TSerial.lock\n");
}

void TSerial::unlock()
{
    ko::logPrint("TSerial.ulock\n");
    userLock_.unlock();
}

bool TSerial::lockUnlessStopped()
{
    const ko::platform::StopToken* stop = ko::platform::StopToken::current();
    if (!stop) {
        lock();
        return true;
    }
    if (stop->stopped())
        return false;
    if (!userLock_.try_lock()) {
        ko::logPrint("TSerial.lock waits for another exchange\n");
        // a mutex cannot be polled with the stop's eventfd: the wait looks at the stop in short steps
        constexpr auto kStopLook = std::chrono::milliseconds(2);
        while (!userLock_.try_lock_for(kStopLook))
            if (stop->stopped())
                return false;
    }
    ko::logPrint("TSerial.lock\n");
    return true;
}

} // namespace verdolux
