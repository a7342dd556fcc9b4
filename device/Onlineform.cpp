/*
 * Asks the device for its online controls and protocols, and sends it the commands that operate
 * them. queryDevice holds the port lock while "DI" and "GP" go out through TSerialStream; readDI
 * and readGP take each reply apart through Reply into a TOnlineReply, which is replayed to the
 * caller's sink only after reading succeeded. In the other direction, the command builders make
 * zero-ended strings that TCommandSender queues and its worker thread writes with sendCommand,
 * taking the same port lock for each. Failed reads travel as exceptions raised by logError, and
 * ask or the worker loop stops them.
 */
#include "device/Onlineform.h"

#include "device/Kovldevice.h"
#include "library/Kobytes.h"
#include "library/Kolog.h"

#include <cstdint>
#include <exception>
#include <thread>
#include <type_traits>

namespace verdolux {

// ---- stream

TSerialStream::TSerialStream(TOnlinePort* port, int byteTimeoutMs) : port_(port), byteTimeoutMs_(byteTimeoutMs) {}

int TSerialStream::available() { return port_->inQueue(); }

// Waits in steps until a byte is queued. With a step of 10 and a timeout of 25 it waits at 0, 10
// and 20 and raises at 30. A negative queue count also ends the loop; the read then fails and
// gives 0, which the readers take for the end of a text or list, so queryDevice checks for a lost
// line separately.
char TSerialStream::getChar()
{
    for (int waited = 0; available() == 0; waited += kStepMs) {
        if (waited >= byteTimeoutMs_)
            ko::logError("TSerialStream::getChar -> no byte within %d ms", byteTimeoutMs_);
        port_->waitInput(kStepMs);
        ko::logPrint("size %d\n", available());
    }
    char c = 0;
    if (port_->read(&c, 1) != 1)
        return 0;
    return c;
}

// Takes no lock: the caller must hold the port from here until the reply is read. The purge drops
// leftovers that would otherwise be read as the start of this reply.
bool TSerialStream::sendDI()
{
    ko::logPrint("DI\n");
    port_->purge();
    // The third byte is the literal's own terminating zero, which ends the command on the line.
    return port_->write("DI", 3) == 3;
}

bool TSerialStream::sendGP()
{
    ko::logPrint("GP\n");
    port_->purge();
    return port_->write("GP", 3) == 3;
}

std::string TSerialStream::getString()
{
    std::string text;
    for (char c = getChar(); c != 0; c = getChar()) {
        // Tested before appending, so a text of exactly kTextLimit bytes passes if its zero byte
        // comes next.
        if (int(text.size()) == kTextLimit)
            ko::logError("TSerialStream::getString -> text longer than %d bytes", kTextLimit);
        text += c;
    }
    return text;
}

// Writes exactly bytes.size() bytes, so the command must carry its zero byte inside the string. A
// short write counts as not sent.
bool TSerialStream::sendCommand(const std::string& bytes)
{
    if (!port_->isOpen())
        return false;
    std::lock_guard guard(*port_);
    if (!port_->isOpen())
        return false; // closed by a search meanwhile
    port_->purge();
    return port_->writeChange(bytes.data(), int(bytes.size())) == int(bytes.size());
}

// ---- sender

namespace {

// Guards handedOn, the senders that no longer have another owner but may still be writing.
std::mutex handedOnLock;
std::vector<std::unique_ptr<TCommandSender>> handedOn;

} // namespace

// The thread starts inside the initializer list, so worker_ must be declared after every member
// run() uses.
TCommandSender::TCommandSender(TOnlinePort* port, TNotSent notSent)
    : port_(port), notSent_(std::move(notSent)), worker_([this] { run(); })
{
}

// Blocks until the worker has tried everything still queued, since run() ends only on an empty
// queue. Use handOn where that wait is not acceptable.
TCommandSender::~TCommandSender()
{
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void TCommandSender::send(std::string bytes) { post({std::move(bytes)}); }

void TCommandSender::post(TCommand command)
{
    {
        std::lock_guard guard(mutex_);
        queue_.push_back(std::move(command));
    }
    // The worker and the callers of flush wait on the same condition; waking just one could wake
    // the wrong one.
    changed_.notify_all();
}

// busy_ covers the command already taken off the queue but still being written. Must not be called
// from notSent_: that runs while busy_ is set, so the wait would never end.
void TCommandSender::flush()
{
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [this] { return queue_.empty() && !busy_; });
}

// Lets go of a sender without waiting for it: the worker is told to stop, but still writes what is
// queued while the list keeps the object alive.
void TCommandSender::handOn(std::unique_ptr<TCommandSender> sender)
{
    if (!sender)
        return;
    {
        std::lock_guard guard(sender->mutex_);
        sender->stopping_ = true;
    }
    sender->changed_.notify_all();
    std::lock_guard guard(handedOnLock);
    // those that have ended join at once
    std::erase_if(handedOn, [](const std::unique_ptr<TCommandSender>& s) {
        std::lock_guard ended(s->mutex_);
        return s->ended_;
    });
    handedOn.push_back(std::move(sender));
}

void TCommandSender::finishHandedOn()
{
    // Swapped out so that the slow joins happen without handedOnLock.
    std::vector<std::unique_ptr<TCommandSender>> ending;
    {
        std::lock_guard guard(handedOnLock);
        ending.swap(handedOn);
    }
    // All queues are emptied before the first join, so no sender goes on with its backlog while
    // another is waited for. A command already being written still finishes its attempts.
    for (auto& sender : ending) {
        std::lock_guard guard(sender->mutex_);
        sender->queue_.clear();
    }
    ending.clear(); // each joins its thread
}

// Holds mutex_ except while a command is being written and reported.
void TCommandSender::run()
{
    std::unique_lock guard(mutex_);
    for (;;) {
        changed_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            ended_ = true;
            return; // stopping, and everything given has been written
        }
        TCommand command = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        // Released so that post does not block for the length of a serial write, and so that
        // notSent_ may itself queue a command.
        guard.unlock();
        // a refused write is tried once more: its purge finds the line's place again
        bool sent = false;
        for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
            try {
                sent = TSerialStream(port_).sendCommand(command.bytes);
            } catch (const ko::Exception&) {
                // already in the log; the commands after it still go out
            }
        }
        if (!sent) {
            ko::logPrint("not sent: %s\n", ko::escapeBytes(command.bytes).c_str());
            // Runs on the worker thread; an exception leaving it would end the program.
            if (notSent_)
                notSent_(command.bytes);
        }
        guard.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

// ---- replies

namespace {

// One reply read through the stream, its size and record count kept within bounds.
class Reply {
public:
    explicit Reply(TSerialStream& stream) : stream_(stream) {}

    int byte()
    {
        // Counted before reading, so a reply over the limit fails without waiting for another
        // byte.
        count(1);
        // Through an unsigned type, or bytes from 128 up could turn negative where char is signed.
        return std::uint8_t(stream_.getChar());
    }
    // two bytes, big-endian
    int word()
    {
        // A braced list is evaluated left to right, which keeps the bytes in line order: 1 then 44
        // gives 300.
        const unsigned char pair[2] = {std::uint8_t(byte()), std::uint8_t(byte())};
        return ko::TByteReader(pair, 2).u16be();
    }
    // two printable characters: a command is built of them
    std::string code()
    {
        std::string c(1, printable(byte()));
        c += printable(byte());
        return c;
    }
    static char printable(int b)
    {
        // The space is refused too; '!' to '~' pass.
        if (b <= ' ' || b > '~')
            ko::logError("online reply -> byte %d where a printable character belongs", b);
        return char(b);
    }
    std::string text()
    {
        std::string t = stream_.getString();
        // The extra one is the zero byte, which getString consumes but does not return.
        count(int(t.size()) + 1);
        return t;
    }
    void nextRecord()
    {
        if (++records_ > kRecordLimit)
            ko::logError("online reply -> more than %d records", kRecordLimit);
    }

private:
    void count(int n)
    {
        bytes_ += n;
        if (bytes_ > kReplyLimit)
            ko::logError("online reply -> longer than %d bytes", kReplyLimit);
    }

    TSerialStream& stream_;
    int bytes_ = 0;
    int records_ = 0;
};

// Fields out of range, such as month 0, give `now` instead of failing the reply; all eight bytes
// are consumed by then, so the next record still starts in the right place.
SClock readClock(Reply& r, const DateTime& now)
{
    r.byte();
    r.byte();
    DateTime t;
    t.year = r.byte();
    t.month = r.byte();
    t.day = r.byte();
    t.hour = r.byte();
    t.minute = r.byte();
    t.second = r.byte();
    if (t.year > 99 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
        t.second > 59)
        return {now};
    t.year += 2000;
    ko::platform::encodeDateTime(t); // a day the month does not have (31 April) raises
    return {t};
}

} // namespace

// Each record is a type byte, a byte that is skipped, then fields in an order fixed by the type; a
// type of 0 ends the list. The reads below must keep that order, as nothing in the reply marks
// where a field starts.
void readDI(TSerialStream& stream, TOnlineSink& sink, const DateTime& now)
{
    Reply r(stream);
    for (int type = r.byte(); type != 0; type = r.byte()) {
        r.nextRecord();
        r.byte();
        switch (TOnlineKind(type)) {
        case TOnlineKind::switchItem: {
            SSwitch s;
            s.state = r.byte();
            s.code = r.code();
            s.caption = r.text();
            s.text1 = r.text();
            s.text0 = r.text();
            sink.addSwitch(s);
            break;
        }
        case TOnlineKind::value: {
            SValue v;
            v.value = r.word();
            v.code = r.code();
            v.caption = r.text();
            v.unit = r.text();
            v.minimum = r.word();
            v.maximum = r.word();
            sink.addValue(v);
            break;
        }
        case TOnlineKind::clock: sink.addClock(readClock(r, now)); break;
        case TOnlineKind::choice: {
            SChoice c;
            c.selected = r.byte();
            c.code = r.code();
            c.caption = r.text();
            // The count is read once; 0 leaves the choice without items.
            for (int n = r.byte(); n > 0; --n)
                c.items.push_back(r.text());
            sink.addChoice(c);
            break;
        }
        default: ko::logError("online reply -> record of unknown type %d", type); // its length is unknown too
        }
    }
}

// The bytes 'A', 'x', 0, 0 give one protocol with letter A and name "x": the first zero ends the
// name, the second the list.
void readGP(TSerialStream& stream, TOnlineSink& sink)
{
    Reply r(stream);
    for (int letter = r.byte(); letter != 0; letter = r.byte()) {
        r.nextRecord();
        SProtocol p;
        p.letter = Reply::printable(letter);
        p.name = r.text();
        if (p.name.empty())
            ko::logError("online reply -> protocol %c without a name", p.letter);
        sink.addProtocol(p);
    }
}

void TOnlineReply::replay(TOnlineSink& sink) const
{
    for (const auto& record : records_)
        std::visit(
            [&sink](const auto& r) {
                using R = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<R, SSwitch>)
                    sink.addSwitch(r);
                else if constexpr (std::is_same_v<R, SValue>)
                    sink.addValue(r);
                else if constexpr (std::is_same_v<R, SClock>)
                    sink.addClock(r);
                else if constexpr (std::is_same_v<R, SChoice>)
                    sink.addChoice(r);
                else
                    sink.addProtocol(r);
            },
            record);
}

// A null or closed port counts as answered, with nothing sent or added. "GP" is asked even when
// "DI" failed, and its failure does not change the outcome; only the items and a lost line do.
TQueryOutcome queryDevice(TOnlinePort* port, TOnlineSink& sink, const DateTime& now, int byteTimeoutMs)
{
    if (port == nullptr || !port->isOpen())
        return TQueryOutcome::answered;
    std::lock_guard guard(*port);
    TSerialStream stream(port, byteTimeoutMs);
    ko::logPrint("UpdateControls....\n");
    // each reply is read apart and built only when whole
    const auto ask = [&](bool sent, const char* name, const std::function<void(TOnlineReply&)>& read) {
        if (!sent) {
            ko::logPrint("%s not sent\n", name);
            return false;
        }
        TOnlineReply reply;
        try {
            // The replay is inside the try as well, so an exception from the caller's sink is
            // treated like a bad reply.
            read(reply);
            reply.replay(sink);
        } catch (const std::exception&) {
            ko::logPrint("Error in %s\n", name);
            port->answerMissed(byteTimeoutMs); // its rest may still come, late
            return false;
        }
        // bytes beyond its end, even one step behind it: the line is out of step
        if (port->inQueue() == 0)
            port->waitInput(TSerialStream::kStepMs);
        if (port->inQueue() > 0)
            port->answerMissed(byteTimeoutMs);
        // Surplus bytes are reported to the port, but the reply itself was whole and still counts.
        return true;
    };
    const bool itemsRead = ask(stream.sendDI(), "DI", [&](TOnlineReply& r) { readDI(stream, r, now); });
    ask(stream.sendGP(), "GP", [&](TOnlineReply& r) { readGP(stream, r); });
    ko::logPrint("UpdateControl...Finish\n");
    // A negative count means the port is gone, which outranks whatever was read.
    if (port->inQueue() < 0)
        return TQueryOutcome::lost;
    return itemsRead ? TQueryOutcome::answered : TQueryOutcome::itemsUnread;
}

// ---- commands

namespace {

std::string zeroEnded(std::string bytes)
{
    bytes += '\0';
    return bytes;
}

void appendTwoDigits(std::string& out, int v)
{
    // Keeps the last two digits and stays in range for negatives: 2025 gives "25", -1 gives "99".
    v = (v % 100 + 100) % 100;
    out += char('0' + v / 10);
    out += char('0' + v % 10);
}

} // namespace

// Code "AB" with digits "42" gives "DSAB42" and a zero byte.
std::string valueCommand(const std::string& code, const std::string& digits) { return zeroEnded("DS" + code + digits); }

// A negative index means nothing is selected, so there is no command to send.
std::optional<std::string> selectionCommand(const std::string& code, int index)
{
    if (index < 0)
        return std::nullopt;
    // all the digits: an index of 10 or more would otherwise send only its first one
    return valueCommand(code, ko::intToString(index));
}

// 7 March 2025, 09:05:30 gives "DSTM250307090530" and a zero byte.
std::string clockCommand(const DateTime& t)
{
    std::string out = "DSTM";
    for (int field : {t.year, t.month, t.day, t.hour, t.minute, t.second})
        appendTwoDigits(out, field);
    return zeroEnded(out);
}

std::string runCommand(char letter) { return zeroEnded(std::string("RP") + letter); }

// The return to idle follows from elapsed time alone, not from an answer of the device, and
// happens without a sender too. index must be 0 to 9 to become a single digit.
void runFixedProtocol(TCommandSender* sender, int index, const std::function<void(TDevice::TState state)>& setState,
                      const TDelay& wait, const std::function<void()>& ended)
{
    if (sender)
        sender->send(runCommand(char('0' + index)));
    if (setState)
        setState(TDevice::kOnline);
    // Captured by value, because the callback may run after this function has returned.
    wait(kFixedRunMs, [setState, ended] {
        if (setState)
            setState(TDevice::kIdle);
        if (ended)
            ended();
    });
}

// ---- the windows

namespace {

struct Makers {
    TOnlineFormMaker firmware11, firmware12;
};

Makers& makers()
{
    // Built on first use, so makers can be set even during static initialization.
    static Makers m;
    return m;
}

} // namespace

void setOnlineFormMakers(TOnlineFormMaker firmware11, TOnlineFormMaker firmware12)
{
    makers() = {std::move(firmware11), std::move(firmware12)};
}

// 11 takes the first maker and anything above it the second: version 1.3 reads as 13 and gets
// firmware12. Below 11, or with no maker set, there is no window.
TOnlineForm* makeOnlineForm(int firmware, TOnlinePort* port)
{
    const TOnlineFormMaker& make = firmware == 11 ? makers().firmware11 : makers().firmware12;
    if (firmware < 11 || !make)
        return nullptr;
    return make(port);
}

TOnlineForm* TVerdolux::createOnlineForm() { return makeOnlineForm(firmwareVersion(version), port); }

} // namespace verdolux
