// The serial port every device exchange goes through.
#pragma once

#include "library/Kosync.h"
#include "platform/SerialLine.h"

#include <memory>
#include <string>

namespace ko {

// Abstract input and output whose completion is waited for. Its TCritical base is the lock an
// implementation holds while it starts, cancels or measures one operation.
class TASyncIo : public TSynchro, public TCritical {
public:
    virtual void read(void* buffer, int count) = 0;
    virtual void write(const char* data, int count) = 0;
    virtual void cancelIo() = 0;
    virtual int size() = 0;
    ~TASyncIo() override = default;
};

} // namespace ko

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

// Scope guard over a TCritical (not owned).
class TLocker {
public:
    explicit TLocker(ko::TCritical* lock) : lock_(lock) { lock_->enter(); }
    virtual ~TLocker() { lock_->leave(); }
    TLocker(const TLocker&) = delete;
    TLocker& operator=(const TLocker&) = delete;

private:
    ko::TCritical* lock_;
};

// One operation at a time on the port's line. Each operation runs to its end (bounded by the port
// time-outs) inside read or write, so wait finds it complete.
class TSerialIO : public ko::TASyncIo {
public:
    TSerialIO() = default;
    ~TSerialIO() override = default;

    // the open line, null to detach; the line belongs to the port
    void setHandle(ko::platform::Transport* line);
    void setTimeouts(const TCommTimeouts& timeouts);

    // signalled when the last operation has completed, failed when none was started or it failed
    ko::TWaitResult wait(uint32_t milliseconds, ko::TEvent* extra) override;
    // raise through logError on a detached object or a failing line
    void read(void* buffer, int count) override;
    void write(const char* data, int count) override;
    void cancelIo() override;
    // bytes the last operation moved; 0 when detached
    int size() override;

private:
    ko::platform::Transport* handle_ = nullptr;
    TCommTimeouts timeouts_;
    bool completed_ = false;
    int moved_ = 0;
};

class TSerial : virtual public ko::TBase {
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
    int write(const char* data, int count);
    int read(void* buffer, int count);
    void purge();
    void close();
    // received bytes waiting; -1 when closed or the line is gone
    int inQueue();
    void lock();
    void unlock();
    bool isOpen() const { return open_; }

    const std::string& portPath() const { return portPath_; }
    const std::string& settings() const { return settings_; }
    // time-outs in force from the next open (tests shorten them)
    void setTimeouts(const TCommTimeouts& timeouts) { timeouts_ = timeouts; }

private:
    TSerialIO io_;
    std::unique_ptr<ko::platform::Transport> line_;
    bool open_ = false;
    ko::TCritical userLock_;
    std::string portPath_;
    std::string settings_;
    TCommTimeouts timeouts_;
};

// Holds a port's user lock (TSerial::lock) until the end of the scope.
class TSerialLock {
public:
    explicit TSerialLock(TSerial* port) : port_(port) { port_->lock(); }
    ~TSerialLock() { port_->unlock(); }
    TSerialLock(const TSerialLock&) = delete;
    TSerialLock& operator=(const TSerialLock&) = delete;

private:
    TSerial* port_;
};

} // namespace verdolux
