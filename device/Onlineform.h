// The online-control protocol: the device's items ("DI") and protocols ("GP"), and the commands that set
// an item ("DS", "DSTM") or run a protocol ("RP").
#pragma once

#include "device/Koserial.h"
#include "device/Wsdevice.h"
#include "library/Calendar.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace verdolux {

using ko::platform::DateTime;

// The kinds of control a "DI" record describes, by its type byte (0 ends the reply).
enum class TOnlineKind { switchItem = 1, value = 2, clock = 3, choice = 4 };

// Reply records, filled while a reply is read and handed to the tab that builds the control.
struct SSwitch {
    int state = 0; // the selected position
    std::string code, caption, text1, text0;
};

struct SValue {
    int value = 0, minimum = 0, maximum = 0;
    std::string code, caption, unit;
};

struct SChoice {
    int selected = 0;
    std::string code, caption;
    std::vector<std::string> items;
};

struct SProtocol {
    char letter = 0;
    std::string name;
};

struct SClock {
    DateTime time;
};

// What the reply readers build into (the online window's tabs).
class TOnlineSink {
public:
    virtual ~TOnlineSink() = default;
    virtual void addSwitch(const SSwitch& s) = 0;
    virtual void addValue(const SValue& v) = 0;
    virtual void addClock(const SClock& c) = 0;
    virtual void addChoice(const SChoice& c) = 0;
    virtual void addProtocol(const SProtocol& p) = 0;
};

// The records of the replies in reply order, read off the GUI thread and built into the window after.
class TOnlineReply final : public TOnlineSink {
public:
    void addSwitch(const SSwitch& s) override { records_.emplace_back(s); }
    void addValue(const SValue& v) override { records_.emplace_back(v); }
    void addClock(const SClock& c) override { records_.emplace_back(c); }
    void addChoice(const SChoice& c) override { records_.emplace_back(c); }
    void addProtocol(const SProtocol& p) override { records_.emplace_back(p); }
    // hands every record to the sink, in reply order
    void replay(TOnlineSink& sink) const;
    bool empty() const { return records_.empty(); }

private:
    std::vector<std::variant<SSwitch, SValue, SClock, SChoice, SProtocol>> records_;
};

// Bounds of one reply: going over ends it as a failed reply.
constexpr int kReplyLimit = 64 * 1024; // bytes
constexpr int kTextLimit = 255;        // bytes of one text
constexpr int kRecordLimit = 256;      // records of one reply

// A reader and writer over the port for one exchange or one command; it does not own the port.
class TSerialStream {
public:
    static constexpr int kStepMs = 100;
    static constexpr int kByteTimeoutMs = 2000;

    explicit TSerialStream(TOnlinePort* port, int byteTimeoutMs = kByteTimeoutMs);
    TSerialStream(const TSerialStream&) = delete;
    TSerialStream& operator=(const TSerialStream&) = delete;

    int available();
    // The next byte; raises when none comes within the time-out, 0 when reading a waiting byte fails.
    char getChar();
    // purge, then 'D' 'I' 0 (or 'G' 'P' 0); the caller holds the port's lock. False when the write was
    // refused: then there is no reply to read.
    bool sendDI();
    bool sendGP();

    // Bytes up to a zero byte (not kept); raises beyond kTextLimit bytes.
    std::string getString();
    // Only on an open port: lock, purge, write (a change: refused once the program is ending), unlock;
    // false when the port is closed or the write was refused.
    bool sendCommand(const std::string& bytes);

private:
    TOnlinePort* port_;
    int byteTimeoutMs_;
};

// Writes the commands of an online window on a thread of its own, in the order they were given, so that
// the window never waits for the port's lock (a presence check holds it up to the first-byte time-out).
class TCommandSender {
public:
    // Called on the sender's thread with a command that was not sent: the port refused it twice (each
    // attempt finds the line's place first) or was closed.
    using TNotSent = std::function<void(const std::string& bytes)>;

    // the port is not owned: it outlives the sender
    explicit TCommandSender(TOnlinePort* port, TNotSent notSent = {});
    // writes what is still queued, then ends the thread
    ~TCommandSender();
    TCommandSender(const TCommandSender&) = delete;
    TCommandSender& operator=(const TCommandSender&) = delete;

    // as TSerialStream::sendCommand: on an open port, under the lock, after a purge
    void send(std::string bytes);
    // Waits until everything given so far has been written.
    void flush();

    // Ends the sender without waiting for the port: what is queued is still written, in order, on the
    // sender's own thread, which then ends. The port must outlive it: its owner calls finishHandedOn()
    // before the port goes.
    static void handOn(std::unique_ptr<TCommandSender> sender);
    // Ends the senders handed on; those still queued drop the commands they have not begun, so only a write
    // under way is waited for.
    static void finishHandedOn();

private:
    struct TCommand {
        std::string bytes;
    };
    void post(TCommand command);
    void run();

    TOnlinePort* port_;
    TNotSent notSent_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TCommand> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    bool ended_ = false; // the thread has nothing left to do
    std::thread worker_; // last: it starts once the members above exist
};

// Reads the reply to "DI" into the sink; a clock record naming no date and time in range becomes now.
// Raises on a time-out, a record type it does not know, a date the calendar rejects (31 April), a code
// that is not two printable characters or a reply over its bounds; the records built before stay. Each record reaches
// the sink only once it is complete.
void readDI(TSerialStream& stream, TOnlineSink& sink, const DateTime& now);
// Reads the reply to "GP" into the sink; raises as readDI, and on a letter that is not a printable
// character or a protocol without a name.
void readGP(TSerialStream& stream, TOnlineSink& sink);

// What came of a query: itemsUnread when the "DI" reply failed, lost when the line is gone (the device
// was lost).
enum class TQueryOutcome { answered, itemsUnread, lost };

// Asks an open port for its items and protocols under the port's lock and builds each reply that was read
// whole; a refused request reads nothing, a failed reply is logged ("Error in DI\n", "Error in GP\n"),
// missed on the port with the byte time-out and nothing of it is built (its bytes may be another
// answer's), and the next step goes on. A whole reply with bytes beyond its end is missed too: the next
// step's purge finds the line's place. A closed port: nothing, answered.
TQueryOutcome queryDevice(TOnlinePort* port, TOnlineSink& sink, const DateTime& now,
                          int byteTimeoutMs = TSerialStream::kByteTimeoutMs);

// Commands, each with its terminating zero byte.
std::string valueCommand(const std::string& code, const std::string& digits);
// A switch or choice: the selected index in decimal; nothing when no item is selected.
std::optional<std::string> selectionCommand(const std::string& code, int index);
// "DSTM" and yymmddhhnnss
std::string clockCommand(const DateTime& t);
std::string runCommand(char letter);

// A button of the firmware-1.1 window ("RP0", "RP1", "RP2"): the command given to the sender,
// state kOnline, then wait(kFixedRunMs, end), where end sets state kIdle and calls ended. end holds
// copies of setState and ended: it may run after whoever started the run is gone.
constexpr int kFixedRunMs = 2500;
// lets ms pass without blocking, then calls then
using TDelay = std::function<void(int ms, std::function<void()> then)>;
void runFixedProtocol(TCommandSender* sender, int index, const std::function<void(TDevice::TState state)>& setState,
                      const TDelay& wait, const std::function<void()>& ended = {});

// The online window as the device layer hands it on; the GUI layer makes it and the main window shows it.
class TOnlineForm {
public:
    virtual ~TOnlineForm()
    {
        if (onDestroy)
            onDestroy();
    }

    // called when the window goes (the main window forgets it)
    std::function<void()> onDestroy;
};

// The port is not owned: it outlives the window.
using TOnlineFormMaker = std::function<TOnlineForm*(TOnlinePort* port)>;

// Set by the GUI layer at start-up: the window of firmware 1.1 and the window of 1.2 and later.
void setOnlineFormMakers(TOnlineFormMaker firmware11, TOnlineFormMaker firmware12);
// The window that fits a firmware version (10 x first + second field of the version text): null below
// 1.1 or when the GUI layer set no maker. The window is returned unshown.
TOnlineForm* makeOnlineForm(int firmware, TOnlinePort* port);

} // namespace verdolux
