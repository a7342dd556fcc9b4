/*
 * Serves a pseudo-terminal from one thread that reads the host's bytes, cuts them into commands,
 * records each and writes the answer at line speed. Other threads change the configuration and the
 * planned faults under mutex_, and use the wake_ event to get the thread out of a sleep. A command
 * is recorded and reported before it is carried out, so a waiting caller can see it before its
 * answer is complete. Every answer goes through send(), which applies the fault, and pace(), which
 * does the timing. A memory read spans several commands; its state belongs to the thread alone and
 * needs no lock.
 */
#include "tools/devsim/Simulator.h"

#include "platform/SerialLine.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace verdolux::devsim {

namespace {

constexpr int kChunk = 256;
// One page number byte, 256 bytes of image and one checksum byte.
constexpr std::size_t kPage = 258;
constexpr std::size_t kLongestParameters = 32; // "MR4294967295:4294967295" fits

void appendFloat(Bytes& out, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(bits >> (8 * i)));
}

void appendText(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// Refuses empty text, a negative number, trailing characters and anything beyond an int, so an
// "MR" with such a bound gets no answer.
std::optional<int> decimal(std::string_view text)
{
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// A time already past becomes 0, because ppoll rejects a negative timeout. 1.5 s becomes 1 s and
// 500000000 ns.
timespec toTimespec(Clock::duration d)
{
    if (d < Clock::duration::zero())
        d = Clock::duration::zero();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{time_t(ns / 1000000000), long(ns % 1000000000)};
}

} // namespace

// With a byte sum of 496 the remainder is 240 and the checksum 16. A remainder of 0 gives 256,
// which the cast turns into 0. The bytes are added unsigned, since char may be signed.
std::uint8_t chunkChecksum(const std::string& chunk)
{
    unsigned sum = 0;
    for (char c : chunk)
        sum += std::uint8_t(c);
    return std::uint8_t(256 - sum % 256);
}

Bytes encodeTable(const std::vector<CalibrationEntry>& table)
{
    Bytes out;
    for (const auto& e : table) {
        out.push_back(e.id);
        appendText(out, e.plantName);
        appendText(out, e.partName);
        appendText(out, e.resultName);
        appendText(out, e.sourceName);
        appendText(out, e.version);
        out.push_back(e.dataType);
        for (float k : e.koef)
            appendFloat(out, k);
    }
    out.push_back(0);
    return out;
}

// Throws when the terminal cannot be set up. The destructor does not run in that case, so each
// failure path closes what was opened.
Simulator::Simulator(Config config) : config_(std::move(config))
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        if (master_ >= 0)
            ::close(master_);
        throw std::runtime_error("devsim: no pseudo-terminal");
    }
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    termios t{};
    if (slave_ < 0 || wake_ < 0 || ::tcgetattr(slave_, &t) != 0) {
        for (int fd : {master_, slave_, wake_})
            if (fd >= 0)
                ::close(fd);
        throw std::runtime_error("devsim: cannot set up the pseudo-terminal");
    }
    // raw from the start, so that nothing is echoed back while no host has the line
    ::cfmakeraw(&t);
    // B0 would ask the terminal to hang up, so a rate that yields it leaves the line speed as it
    // was.
    speed_t speed = ko::platform::speedCode(config_.baud);
    if (speed != B0) {
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
    }
    ::tcsetattr(slave_, TCSANOW, &t);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Started last, because the thread uses the descriptors at once and pace() depends on the
    // master being non-blocking.
    thread_ = std::thread([this] { run(); });
}

Simulator::~Simulator()
{
    {
        // The flag is set before the wake-up, so the woken thread finds it. After lose() the
        // thread is already joined and only wake_ is left to close.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake();
    if (thread_.joinable())
        thread_.join();
    for (int fd : {master_, slave_, wake_})
        if (fd >= 0)
            ::close(fd);
}

void Simulator::setBaud(int baud)
{
    std::lock_guard lock(mutex_);
    config_.baud = baud;
}

void Simulator::setImage(Bytes image)
{
    std::lock_guard lock(mutex_);
    config_.image = std::move(image);
}

bool Simulator::loadImage(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    // The file is read in full before the lock is taken, and a failed read leaves the old image in
    // place.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    setImage(std::move(bytes));
    return true;
}

void Simulator::setTable(std::vector<CalibrationEntry> table)
{
    std::lock_guard lock(mutex_);
    config_.table = std::move(table);
}

void Simulator::setBusy(bool busy)
{
    std::lock_guard lock(mutex_);
    config_.busy = busy;
}

void Simulator::setBootMode(bool boot)
{
    std::lock_guard lock(mutex_);
    config_.bootMode = boot;
}

Bytes Simulator::image() const
{
    std::lock_guard lock(mutex_);
    return config_.image;
}

bool Simulator::bootMode() const
{
    std::lock_guard lock(mutex_);
    return config_.bootMode;
}

Bytes Simulator::firmware() const
{
    std::lock_guard lock(mutex_);
    return firmware_;
}

void Simulator::inject(const std::string& command, Fault fault, int times)
{
    std::lock_guard lock(mutex_);
    faults_.push_back({command, std::move(fault), times});
}

// An answer under way holds its own copy of the fault, so emptying the list does not end it. An
// endless answer compares the generation between its blocks and stops when it has changed.
void Simulator::clearFaults()
{
    {
        std::lock_guard lock(mutex_);
        faults_.clear();
        ++endlessGeneration_;
    }
    wake();
}

// Only one measurement can wait: a second call before the next "ML" replaces the first.
void Simulator::addAfterNextML(Bytes measurement)
{
    std::lock_guard lock(mutex_);
    pendingMeasurement_ = std::move(measurement);
    addPending_ = true;
}

// Joins the thread before closing, so it never works on a closed descriptor. For the same reason
// this must not be called from onReceived, which runs on the thread being joined. wake_ stays open
// because clearFaults() may still write to it.
void Simulator::lose()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        lost_ = true;
    }
    wake();
    if (thread_.joinable())
        thread_.join();
    for (int* fd : {&master_, &slave_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::vector<Received> Simulator::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

void Simulator::clearReceived()
{
    std::lock_guard lock(mutex_);
    received_.clear();
}

// Counts what is in the list now, so commands received before the call count too, and
// clearReceived() starts again from 0.
bool Simulator::waitReceived(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

bool Simulator::waitLastReceived(const std::string& command, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !received_.empty() && received_.back().command == command; });
}

std::size_t Simulator::ignoredBytes() const
{
    std::lock_guard lock(mutex_);
    return ignored_;
}

bool Simulator::stopping() const
{
    std::lock_guard lock(mutex_);
    return stop_;
}

// The event keeps a count until it is read, so a wake-up sent before the thread goes to sleep is
// not lost.
void Simulator::wake()
{
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

// The host opens the same slave terminal, so the speed it has set can be read through slave_.
bool Simulator::lineSpeedMatches()
{
    termios t{};
    if (::tcgetattr(slave_, &t) != 0)
        return false;
    std::lock_guard lock(mutex_);
    return ::cfgetospeed(&t) == ko::platform::speedCode(config_.baud);
}

void Simulator::run()
{
    std::string input;
    char buffer[4096];
    while (!stopping()) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t n;
            [[maybe_unused]] auto r = ::read(wake_, &n, sizeof n);
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        if (!lineSpeedMatches()) {
            // at a wrong speed the device sees framing errors, never a command
            std::lock_guard lock(mutex_);
            // The start of a command received earlier goes too, or it would be joined to bytes
            // sent after the speed is corrected.
            ignored_ += std::size_t(n);
            input.clear();
            continue;
        }
        input.append(buffer, std::size_t(n));
        Received r;
        // One read can hold several commands. handle() returns only when the answer is written or
        // given up, so they are answered strictly in turn.
        while (!stopping() && takeCommand(input, r)) {
            std::function<void(const Received&)> report;
            {
                std::lock_guard lock(mutex_);
                received_.push_back(r);
                // Copied so that it can be called without the lock; the callback may then use
                // methods such as received(), which take the same mutex.
                report = config_.onReceived;
            }
            changed_.notify_all();
            if (report)
                report(r);
            handle(r);
        }
    }
}

// Cuts the first complete command off the input and skips bytes that cannot start one. False means
// more bytes are needed; a partial command stays in the input for the next read.
bool Simulator::takeCommand(std::string& input, Received& out)
{
    static const char* const plain[] = {"WH", "VE", "MS", "ML", "CT", "ME", "RB", "PE", "PC", "RN", "OK"};
    while (input.size() >= 2) {
        std::string two = input.substr(0, 2);
        out.payload.clear();
        out.at = Clock::now();
        if (std::find(std::begin(plain), std::end(plain), two) != std::end(plain)) {
            out.command = two;
            input.erase(0, 2);
            return true;
        }
        // 0 means an online command is still incomplete, so the input must be left alone. Only -1
        // goes on to the checks below.
        if (int online = OnlineSim::take(input, out.command); online >= 0)
            return online == 1;
        if (two == "MR" || two == "RP") {
            std::size_t zero = input.find('\0', 2);
            if (zero == std::string::npos) {
                if (input.size() <= kLongestParameters)
                    return false; // the rest is still on its way
                // Too long without a zero: give up this start and search on from the next byte.
                input.erase(0, 1);
                continue;
            }
            out.command = input.substr(0, zero);
            input.erase(0, zero + 1);
            return true;
        }
        // The page is binary and may contain zeros or command letters, so only its length marks
        // the end: 260 bytes with the name.
        if (two == "PW") {
            if (input.size() < 2 + kPage)
                return false;
            out.command = two;
            out.payload.assign(input.begin() + 2, input.begin() + 2 + long(kPage));
            input.erase(0, 2 + kPage);
            return true;
        }
        input.erase(0, 1); // noise: look for a command one byte further on
    }
    return false;
}

// The earliest injected match wins and later ones wait their turn. The caller passes just the
// two-letter name, so a fault for "MR" covers every range, and the "OK" between chunks uses up
// none.
std::optional<Fault> Simulator::faultFor(const std::string& command)
{
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!it->command.empty() && it->command != command)
            continue;
        // Copied first, because erasing the entry invalidates the iterator. Only a positive count
        // is used up; a negative one stays until clearFaults().
        Fault f = it->fault;
        if (it->times > 0 && --it->times == 0)
            faults_.erase(it);
        return f;
    }
    return std::nullopt;
}

// The order of the checks matters: the boot loader comes before everything else, then silence and
// scripted answers, which apply even while busy, then the busy state, and last the command itself.
void Simulator::handle(const Received& r)
{
    const std::string name = r.command.substr(0, 2);
    if (name == "OK") {
        // The "OK" after the last chunk finds nothing left to read and is ignored.
        if (readNext_ < readEnd_)
            sendChunk();
        return;
    }
    readNext_ = readEnd_ = 0; // any other command abandons a memory read
    // Taken before the busy check, so a command that stays unanswered because the device is busy
    // still uses up its fault.
    std::optional<Fault> fault = faultFor(name);
    bool boot, busy;
    {
        std::lock_guard lock(mutex_);
        boot = config_.bootMode;
        busy = config_.busy;
    }
    busy = busy || online_.running();
    if (boot) {
        handleBoot(r, fault);
        return;
    }
    if (fault && fault->kind == Fault::Kind::Silence)
        return;
    if (fault && fault->kind == Fault::Kind::Answer) {
        std::size_t sent = 0;
        send(fault->answer, std::nullopt, sent);
        return;
    }
    if (busy && name != "WH")
        return;
    // Called before mutex_ is taken, as online_ has a lock of its own. "RP" and "DS" give no
    // reply, go on below and match no branch there.
    if (auto answer = online_.handle(r.command)) {
        std::size_t sent = 0;
        send(*answer, fault, sent);
        return;
    }

    // Each branch copies what it needs and unlocks before sending, because pace() takes this mutex
    // again and would otherwise deadlock.
    std::unique_lock lock(mutex_);
    if (name == "WH") {
        std::string id = busy ? config_.busyIdentity : config_.identity;
        lock.unlock();
        sendText(id, fault);
    } else if (name == "VE") {
        std::string version = config_.version;
        lock.unlock();
        sendText(version, fault);
    } else if (name == "MS") {
        std::string size = std::to_string(config_.memorySize);
        lock.unlock();
        sendText(size, fault);
    } else if (name == "ML") {
        // The size is taken before the measurement is added: with 1000 bytes used and 200 waiting,
        // this answer is 1000 and the next one 1200.
        std::string used = std::to_string(config_.image.size());
        if (addPending_) {
            config_.image.insert(config_.image.end(), pendingMeasurement_.begin(), pendingMeasurement_.end());
            addPending_ = false;
        }
        lock.unlock();
        sendText(used, fault);
    } else if (name == "MR") {
        std::string_view range = std::string_view(r.command).substr(2);
        std::size_t colon = range.find(':');
        if (colon == std::string_view::npos)
            return;
        auto start = decimal(range.substr(0, colon));
        auto end = decimal(range.substr(colon + 1));
        // The end is exclusive: with 65536 bytes of memory 0:65536 is accepted and 0:65537 is not.
        if (!start || !end || *start >= *end || *end > config_.memorySize)
            return;
        lock.unlock();
        readNext_ = *start;
        readEnd_ = *end;
        // Kept for the whole read, so that a fault position counts across chunks and their
        // checksum bytes.
        readFault_ = fault;
        readSent_ = 0;
        sendChunk();
    } else if (name == "CT") {
        Bytes table = encodeTable(config_.table);
        lock.unlock();
        std::size_t sent = 0;
        send(std::string(table.begin(), table.end()), fault, sent);
    } else if (name == "ME") {
        config_.image.clear();
        lock.unlock();
        std::size_t sent = 0;
        send("OK", fault, sent);
    } else if (name == "RB") {
        config_.bootMode = true;
    }
    // "RN" keeps the normal mode, "RP" starts a measurement the host does not wait for, and the boot-loader
    // commands mean nothing outside the boot loader
}

void Simulator::handleBoot(const Received& r, const std::optional<Fault>& fault)
{
    const std::string name = r.command.substr(0, 2);
    std::size_t sent = 0;
    if (fault && fault->kind == Fault::Kind::Silence)
        return;
    if (fault && fault->kind == Fault::Kind::Answer) {
        send(fault->answer, std::nullopt, sent);
        return;
    }
    std::unique_lock lock(mutex_);
    if (name == "WH") {
        std::string id = config_.bootIdentity;
        lock.unlock();
        sendText(id, fault);
    } else if (name == "PE") {
        firmware_.clear();
        nextPage_ = 0;
        lock.unlock();
        send("OK", fault, sent);
    } else if (name == "PW") {
        unsigned sum = 0;
        for (auto b : r.payload)
            sum += b;
        // The sum covers the page number and checksum as well. Only the low byte of the page
        // counter is compared, so page 256 carries number 0. The length is tested first, which
        // guards the access to payload[0].
        bool good = r.payload.size() == kPage && sum % 256 == 0 && r.payload[0] == (nextPage_ & 0xFF);
        if (good) {
            firmware_.insert(firmware_.end(), r.payload.begin() + 1, r.payload.end() - 1);
            // A refused page leaves the counter alone, so the host can send the same page again.
            ++nextPage_;
        }
        lock.unlock();
        send(good ? "OK" : "ER", fault, sent);
    } else if (name == "PC") {
        lock.unlock();
        send("OK", fault, sent);
    } else if (name == "RN") {
        config_.bootMode = false;
    }
}

void Simulator::sendText(const std::string& text, const std::optional<Fault>& fault)
{
    std::size_t sent = 0;
    send(text + '\0', fault, sent);
}

// Sends the next part of the read set up by "MR": 0:600 goes out as 256, 256 and 88 bytes, each
// followed by its checksum.
void Simulator::sendChunk()
{
    int n = std::min(kChunk, readEnd_ - readNext_);
    std::string chunk;
    {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < n; ++i) {
            std::size_t a = std::size_t(readNext_) + std::size_t(i);
            chunk.push_back(char(a < config_.image.size() ? config_.image[a] : 0xFF));
        }
    }
    std::uint8_t checksum = chunkChecksum(chunk);
    // One too many makes the sum 1 modulo 256, which is wrong for any data.
    if (readFault_ && readFault_->kind == Fault::Kind::BadChecksum)
        ++checksum;
    chunk.push_back(char(checksum));
    readNext_ += n;
    // An answer broken off ends the read, so a later "OK" brings no further chunk.
    if (!send(chunk, readFault_, readSent_))
        readNext_ = readEnd_;
}

// Sends one piece of an answer; `sent` is the position in the whole answer, which the fault's `at`
// refers to. A full chunk takes 257 bytes, so a cut at 300 lets the first pass and stops the
// second after 43. False means the rest must not be sent.
bool Simulator::send(const std::string& bytes, const std::optional<Fault>& fault, std::size_t& sent)
{
    const std::size_t begin = sent;
    sent += bytes.size();
    if (fault && fault->kind == Fault::Kind::Late && begin == 0 && !pace(fault->answer))
        return false;
    const bool shaping = fault && (fault->kind == Fault::Kind::Stall || fault->kind == Fault::Kind::Cut ||
                                   fault->kind == Fault::Kind::Endless);
    if (shaping && fault->kind == Fault::Kind::Cut && fault->at < begin)
        return false;
    // A position at or beyond the end of this piece leaves the piece whole.
    if (!shaping || fault->at < begin || fault->at >= begin + bytes.size())
        return pace(bytes);
    const std::size_t split = fault->at - begin;
    if (!pace(bytes.substr(0, split)))
        return false;
    if (fault->kind == Fault::Kind::Stall)
        return pauseUntil(Clock::now() + fault->pause) && pace(bytes.substr(split));
    if (fault->kind == Fault::Kind::Cut)
        return false;
    unsigned generation;
    {
        std::lock_guard lock(mutex_);
        generation = endlessGeneration_;
    }
    // Sent in short blocks so that a stop or clearFaults() is noticed between them.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_ || generation != endlessGeneration_)
                return false;
        }
        if (!pace(std::string(64, 'A')))
            return false;
    }
}

// Writes the bytes no faster than the line would carry them. With 8 data bits, no parity and one
// stop bit a byte takes 10 bits, 520833 ns at 19200 baud, so a full chunk with its checksum needs
// about 134 ms. False means the simulator is stopping or the write failed.
bool Simulator::pace(const std::string& bytes)
{
    // start bit, data bits, parity, stop bits as the host set them
    termios t{};
    int bits = 10;
    if (::tcgetattr(slave_, &t) == 0) {
        int data = 8;
        switch (t.c_cflag & CSIZE) {
        case CS5: data = 5; break;
        case CS6: data = 6; break;
        case CS7: data = 7; break;
        default: break;
        }
        bits = 1 + data + ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
    }
    int baud;
    {
        std::lock_guard lock(mutex_);
        baud = std::max(config_.baud, 1);
    }
    const auto byteTime = std::chrono::nanoseconds(std::int64_t(bits) * 1000000000 / baud);
    const auto start = Clock::now();
    std::size_t done = 0;
    while (done < bytes.size()) {
        // a byte is on the host's side once its last bit has gone over the line
        std::size_t due = std::min<std::size_t>(bytes.size(), std::size_t((Clock::now() - start) / byteTime));
        // The due count is reckoned from the start of the answer, so a late wake-up is made good
        // by writing several bytes at once and delays do not add up.
        if (due <= done) {
            if (!pauseUntil(start + byteTime * std::int64_t(done + 1)))
                return false;
            continue;
        }
        ssize_t n = ::write(master_, bytes.data() + done, due - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // the host does not read: wait until there is room again
        pollfd fds[2] = {{master_, POLLOUT, 0}, {wake_, POLLIN, 0}};
        timespec ts = toTimespec(std::chrono::milliseconds(50));
        ::ppoll(fds, 2, &ts, nullptr);
        if (stopping())
            return false;
    }
    return true;
}

// Sleeps until the given time; false only when the simulator is stopping. Other wake-ups do not
// shorten the pause.
bool Simulator::pauseUntil(Clock::time_point until)
{
    for (;;) {
        if (stopping())
            return false;
        auto left = until - Clock::now();
        if (left <= Clock::duration::zero())
            return true;
        pollfd fd{wake_, POLLIN, 0};
        timespec ts = toTimespec(left);
        if (::ppoll(&fd, 1, &ts, nullptr) > 0) {
            // Reading resets the event; otherwise ppoll would return at once and the loop would
            // spin until the time is up.
            std::uint64_t n;
            [[maybe_unused]] auto r = ::read(wake_, &n, sizeof n);
        }
    }
}

} // namespace verdolux::devsim
