// The serial port every device exchange goes through.
#pragma once

#include "library/Kosync.h"
#include "platform/SerialLine.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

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
    // bytes read (0 to count), or -1
    virtual int read(void* buffer, int count) = 0;
    // received bytes waiting, -1 when the port is closed
    virtual int inQueue() = 0;
    // Waits at most ms for a received byte and returns as soon as one is there.
    virtual void waitInput(int ms) = 0;
    // The exchange under way ends without its whole answer, which may still come: the next purge first
    // waits until the line has been quiet for quietMs, so that the late answer reaches no other exchange.
    virtual void answerMissed(int quietMs) = 0;
};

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
    int read(void* buffer, int count) override;
    // after a missed answer, first waits for a quiet line (at most twice its quiet time)
    void purge() override;
    void close();
    // received bytes waiting; -1 when closed or the line is gone
    int inQueue() override;
    void waitInput(int ms) override;
    void answerMissed(int quietMs) override;
    // Drops what comes until the line has been quiet for quietMs, for at most limitMs in all; what was
    // dropped (its first kKeptBytes). Ends at once when waits have ended; calls whileWaiting between its
    // waits.
    std::string drainQuiet(int quietMs, int limitMs, const std::function<void()>& whileWaiting = {});
    static constexpr int kKeptBytes = 256;
    // The program closes: every wait for the device on this port ends at once and nothing more is written
    // (a new discovery takes the port back with false).
    void setWaitsEnded(bool ended) { waitsEnded_ = ended; }
    bool waitsEnded() const { return waitsEnded_; }
    // the user lock, with a log line each
    void lock() override;
    void unlock() override;
    bool isOpen() override { return open_; }

    const std::string& portPath() const { return portPath_; }
    const std::string& settings() const { return settings_; }
    // time-outs in force from the next open (tests shorten them)
    void setTimeouts(const TCommTimeouts& timeouts) { timeouts_ = timeouts; }

private:
    // the user lock without its log lines
    struct Owned {
        explicit Owned(ko::TCritical& lock) : lock_(lock) { lock_.enter(); }
        ~Owned() { lock_.leave(); }
        Owned(const Owned&) = delete;
        Owned& operator=(const Owned&) = delete;
        ko::TCritical& lock_;
    };

    using Clock = std::chrono::steady_clock;
    std::string drain(int quietMs, int limitMs, Clock::time_point quietSince,
                      const std::function<void()>& whileWaiting);

    TSerialIO io_;
    std::unique_ptr<ko::platform::Transport> line_;
    std::mutex lineLock_; // held while the line opens, closes, purges or counts its bytes
    std::atomic<bool> open_{false};
    ko::TCritical userLock_;
    std::string portPath_;
    std::string settings_;
    TCommTimeouts timeouts_;
    // the quiet time the last missed answer asks of the next purge (-1: none), and when it was missed;
    // under the user lock
    int missedQuietMs_ = -1;
    Clock::time_point missedAt_{};
    std::atomic<bool> waitsEnded_{false};
};

} // namespace verdolux
