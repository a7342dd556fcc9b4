// The byte channel to the device: one small interface, and its implementation over a termios serial line.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <termios.h>

namespace ko::platform {

// What protocol code sees of a port. Reads and writes never raise: a time-out gives the bytes that moved
// (0 included), a hang-up, an I/O error or a closed port gives -1.
class Transport {
public:
    virtual ~Transport() = default;

    // Opens the port exclusively; 0 on success, otherwise the errno of the failure.
    virtual int open(const std::string& path) = 0;
    // Applies a line-settings text such as "baud=19200 parity=N data=8 stop=1"; false when refused.
    virtual bool configure(const std::string& settings) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Waits until count bytes came, totalMs passed, or intervalMs passed after a byte without a further one
    // (intervalMs 0: no such limit).
    virtual int read(void* buffer, int count, int totalMs, int intervalMs) = 0;
    // Writes within timeoutMs and waits, within the same time, until the bytes are on the line; the bytes
    // written, which count as sent once the line holds them, gone out or not.
    virtual int write(const void* data, int count, int timeoutMs) = 0;
    // Lets written bytes go out (for a bounded time), then drops the received ones.
    virtual void purge() = 0;
    // Received bytes not yet read.
    virtual int waiting() = 0;
    // Waits at most ms for received bytes and returns as soon as there are some: their count, 0 when none
    // came, -1 when the line is gone.
    virtual int waitInput(int ms) = 0;
    // While ended (the program's end), every wait of the line (a read, a write's wait for room and for its
    // bytes to leave, waitInput, a purge's drain) ends at once with what it has, on every thread; set from
    // any thread. A thread's own stop is its StopToken. A line whose waits never block needs nothing.
    virtual void endWaits(bool /*ended*/) {}
};

// A thread's stop: while it is set, every wait of a line on the thread that holds it (Scope) ends at once
// with what it has; the waits of other threads go on. Set and reset from any thread; it stays set until
// reset.
class StopToken {
public:
    StopToken();
    ~StopToken();
    StopToken(const StopToken&) = delete;
    StopToken& operator=(const StopToken&) = delete;

    void stop();
    void reset();
    bool stopped() const { return stopped_; }
    // readable while stopped: a wait polls it
    int fd() const { return fd_; }
    // the token the calling thread holds; null when it holds none
    static const StopToken* current();

    // The calling thread holds the token while the scope lasts.
    class Scope {
    public:
        explicit Scope(const StopToken& token);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const StopToken* previous_;
    };

private:
    int fd_ = -1; // an eventfd
    std::atomic<bool> stopped_{false};
};

struct LineSettings {
    speed_t speed = B0;
    int baud = 0;
    char parity = 'N'; // N, E, O, M, S
    int dataBits = 8;  // 5 to 8
    int stopBits = 1;  // 1 or 2
};

// The termios code of a line speed, and back (B0 and 0 for speeds the line cannot do).
speed_t speedCode(int baud);
int baudOf(speed_t code);

// Parses "baud=19200 parity=N data=8 stop=1" (keys and letters in any case, any order, baud required);
// nothing for an unknown key, a bad value or a speed the line cannot do.
std::optional<LineSettings> parseLineSettings(const std::string& text);

class SerialLine final : public Transport {
public:
    SerialLine();
    ~SerialLine() override;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    int open(const std::string& path) override;
    bool configure(const std::string& settings) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    int read(void* buffer, int count, int totalMs, int intervalMs) override;
    int write(const void* data, int count, int timeoutMs) override;
    void purge() override;
    int waiting() override;
    int waitInput(int ms) override;
    void endWaits(bool ended) override;

private:
    int fd_ = -1;
    termios saved_{};
    int ended_ = -1; // an eventfd, readable while the waits are ended; in every wait of the line
};

} // namespace ko::platform
