// The serial port every device exchange goes through.
#pragma once

#include "library/Kosync.h"
#include "platform/SerialLine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace verdolux {

// The port time-outs, in milliseconds: a read of n bytes ends at the latest readConstant +
// readMultiplier * n after it started, and once readInterval passes after a byte without a further one;
// a write of n bytes ends at the latest writeConstant + writeMultiplier * n after it started.
struct TCommTimeouts {
    int readInterval = 500;
    int readMultiplier = 10;
    int readConstant = 1000;
    int writeMultiplier = 10;
    int writeConstant = 1000;
};

// What an exchange with the device needs of its port: the driver, the discovery and the online windows
// share one, and its lock makes a command and its answer one exchange: an exchange holds it from its
// first write until its answer came or timed out, so that no exchange reads another's answer. Reads and
// writes never raise.
class TOnlinePort {
public:
    virtual ~TOnlinePort() = default;
    virtual bool isOpen() = 0;
    // the user lock, re-entrant; std::lock_guard holds it for a scope
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual void purge() = 0;
    // bytes written, or -1
    virtual int write(const char* data, int count) = 0;
    // A command that changes the device (an erase, a setting, a protocol run, the clock, a firmware's
    // start): as write, but refused (-1) once the program is ending.
    virtual int writeChange(const char* data, int count) { return write(data, count); }
    // bytes read (0 to count), or -1
    virtual int read(void* buffer, int count) = 0;
    // received bytes waiting, -1 when the port is closed
    virtual int inQueue() = 0;
    // Waits at most ms for a received byte and returns as soon as one is there.
    virtual void waitInput(int ms) = 0;
    // The exchange under way ends without its whole answer, which may still come, within answerMs of a
    // request: the next purge first finds the line's place again from the device's own answers, so that
    // the late answer reaches no other exchange.
    virtual void answerMissed(int answerMs) = 0;
};

// Field k (0, 1, 2 ...) of the text split at '-' and ' ' equals word, before the first empty field.
bool hasWord(const std::string& text, const char* word);

// One operation at a time on the port's line, each bounded by the port time-outs.
class TSerialIO {
public:
    // the open line, null to detach; the line belongs to the port
    void setHandle(ko::platform::Transport* line);
    void setTimeouts(const TCommTimeouts& timeouts);

    // The bytes moved (a time-out is no failure); raise through logError on a detached object or a
    // failing line.
    int read(void* buffer, int count);
    int write(const char* data, int count);
    // Waits at most ms for received bytes; nothing on a detached object.
    void waitInput(int ms);

private:
    std::mutex lock_; // held while one operation runs
    ko::platform::Transport* handle_ = nullptr;
    TCommTimeouts timeouts_;
};

// Opening, closing and reopening take the user lock, so that they never fall into another thread's
// exchange; the state of the line (open, purge, bytes waiting) is guarded apart from the read or write
// under way, which may wait for the device.
class TSerial : virtual public ko::TBase, public TOnlinePort {
public:
    // over a termios serial line
    TSerial();
    // over another line (the simulator's pty goes through a SerialLine too; tests give a fake)
    explicit TSerial(std::unique_ptr<ko::platform::Transport> line);
    ~TSerial() override;
    TSerial(const TSerial&) = delete;
    TSerial& operator=(const TSerial&) = delete;

    // Closes an open port, opens path and applies the line settings ("baud=19200 parity=N data=8 stop=1").
    bool open(const char* path, const char* settings);
    // The port and settings of the last successful open; false when there was none.
    bool reopen();
    // bytes written or read (a time-out is no failure), -1 on failure; never raise
    int write(const char* data, int count) override;
    // Checked under the user lock right before the write: nothing that changes the device goes out after
    // the end request.
    int writeChange(const char* data, int count) override;
    int read(void* buffer, int count) override;
    // After a missed answer, first resynchronises (see resynchronise); while that fails, the writes of
    // the exchange are refused, so that it fails rather than read another's answer. While the program's
    // end refuses the writes, the missed answer waits for a purge after it.
    void purge() override;
    void close();
    // received bytes waiting; -1 when closed or the line is gone
    int inQueue() override;
    void waitInput(int ms) override;
    void answerMissed(int answerMs) override;
    // an answer was missed and the line has not found its place since
    bool answerPending();
    // What the line still had to say is gone: the device restarted, or the search leaves a path where no
    // meter answered.
    void forgetMissed();
    // The device's answer to "WH" as its identification found it (empty: not known); an open forgets it.
    // A resynchronisation ends on exactly this identity or its busy and boot forms.
    void expectIdentity(const std::string& identity);
    // The program closes: every wait for the device on this port ends at once, on every thread, and
    // nothing more is written (a new discovery takes the port back with false). A thread's stop is its
    // own (ko::platform::StopToken): it ends the waits of that thread alone.
    void setWaitsEnded(bool ended);
    // the calling thread's waits are ended, by the program's end or its own stop: a loop of waits ends
    bool waitsEnded() const;
    // The end request, at the moment it comes (false: the user kept the program): from then on the
    // commands that change the device are refused, while reads go on until the waits end.
    void setEnding(bool ending) { ending_ = ending; }
    bool ending() const { return ending_; }
    // The program's end refuses every write: an exchange that fails so says nothing of the device.
    bool writesRefused() const { return refused_; }
    // the user lock, with a log line each
    void lock() override;
    void unlock() override;
    // The user lock, waited for until the calling thread's stop (ko::platform::StopToken) at most: false,
    // and the lock not held, when the stop came first. A thread without a stop waits as lock() does.
    bool lockUnlessStopped();
    bool isOpen() override { return open_; }

    const std::string& portPath() const { return portPath_; }
    const std::string& settings() const { return settings_; }
    // time-outs in force from the next open (tests shorten them)
    void setTimeouts(const TCommTimeouts& timeouts) { timeouts_ = timeouts; }

private:
    // The user lock: re-entrant, and waited for in steps that can look at a stop. A mutex and a condition
    // rather than a timed mutex, whose timed wait the thread checker of the tests' build cannot follow.
    class UserLock {
    public:
        void lock();
        void unlock();
        bool try_lock() { return try_lock_for(std::chrono::milliseconds(0)); }
        bool try_lock_for(std::chrono::milliseconds wait);

    private:
        std::mutex state_;
        std::condition_variable released_;
        std::thread::id owner_;
        int depth_ = 0;
    };
    // the user lock without its log lines
    using Owned = std::lock_guard<UserLock>;

    using Clock = std::chrono::steady_clock;
    // The device answers its commands in order, so whatever it still had to say comes before its answers
    // to a "WH" and a "VE" sent now: after its own identity and then a version, and answerMs of quiet
    // behind them, the line is in step again. A busy device or one in its boot loader answers "WH"
    // alone, with that identity's busy or boot form. Each answer may take answerMs; false when the place
    // was not found, the answer then still missed.
    bool resynchronise(int answerMs);
    // no byte comes until `until`, and the waits are not cut
    bool quietUntil(Clock::time_point until);
    // writes through the line, refused only when the program closes
    int send(const char* data, int count);
    // a zero-ended text whose first byte comes by firstByte and which ends by limit, however fast the
    // bytes come, of its last 255 bytes at most; nothing otherwise
    std::optional<std::string> readZeroEnded(Clock::time_point firstByte, Clock::time_point limit,
                                             std::string& dropped);

    TSerialIO io_;
    std::unique_ptr<ko::platform::Transport> line_;
    std::mutex lineLock_; // held while the line opens, closes, purges or counts its bytes
    std::atomic<bool> open_{false};
    UserLock userLock_;
    std::string portPath_;
    std::string settings_;
    TCommTimeouts timeouts_;
    // how long the missed answer may take (-1: none missed), and whether the last purge failed to find the
    // line's place again; under the user lock
    int missedMs_ = -1;
    bool outOfStep_ = false;
    std::string identity_; // the device's identity, under the user lock
    std::mutex cutLock_;   // guards the program's end and the line's that follows from it
    std::atomic<bool> ended_{false};
    std::atomic<bool> refused_{false}; // nothing is written: the program closes
    std::atomic<bool> ending_{false};  // nothing that changes the device is written: the end was asked
};

} // namespace verdolux
