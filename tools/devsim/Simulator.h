// Plays the handheld device on a pseudo-terminal: the host opens the slave path like a serial port.
#pragma once

#include "tools/devsim/OnlineSim.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace verdolux::devsim {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// One entry of the nitrogen calibration table as the device sends it for "CT".
struct CalibrationEntry {
    std::uint8_t id = 1; // not 0: 0 ends the table
    std::string plantName, partName, resultName, sourceName, version;
    std::uint8_t dataType = 0;
    float koef[4] = {0, 0, 0, 0};
};

// The "CT" answer: every entry (five zero-ended texts, little-endian floats), then the id byte 0.
Bytes encodeTable(const std::vector<CalibrationEntry>& table);

// The byte that follows a memory chunk of an "MR" answer: it makes the chunk's byte sum 0 modulo 256.
std::uint8_t chunkChecksum(const std::string& chunk);

// A fault for the next answers to one command.
struct Fault {
    enum class Kind {
        Silence,     // no answer, the command is not carried out
        Answer,      // these bytes instead of the answer, the command is not carried out (a status "ER")
        Stall,       // a pause after `at` bytes of the answer
        Cut,         // the answer ends after `at` bytes
        Endless,     // after `at` bytes of the answer, bytes without end (never a zero) until clearFaults()
        BadChecksum, // every memory chunk of the answer carries a wrong checksum
        Late,        // these bytes, late from an earlier answer, come before the answer
    };
    Kind kind = Kind::Silence;
    std::size_t at = 0;
    std::chrono::milliseconds pause{0};
    std::string answer;

    static Fault silence() { return {}; }
    static Fault reply(std::string bytes) { return {Kind::Answer, 0, {}, std::move(bytes)}; }
    static Fault stall(std::size_t at, std::chrono::milliseconds pause) { return {Kind::Stall, at, pause, {}}; }
    static Fault cut(std::size_t at) { return {Kind::Cut, at, {}, {}}; }
    static Fault endless(std::size_t at = 0) { return {Kind::Endless, at, {}, {}}; }
    static Fault badChecksum() { return {Kind::BadChecksum, 0, {}, {}}; }
    static Fault late(std::string bytes) { return {Kind::Late, 0, {}, std::move(bytes)}; }
};

// One command as the device understood it.
struct Received {
    std::string command; // "WH", "MR0:256", "RP1", "PW", "OK" (the host's chunk acknowledgement) ...
    Bytes payload;       // the 258 page bytes after "PW"
    Clock::time_point at;
};

struct Config {
    int baud = 19200; // the only line speed the device understands
    std::string identity = "Verdolux-VL100";
    std::string busyIdentity = "Verdolux-Busy";
    std::string bootIdentity = "Verdolux-Boot";
    std::string version = "1.3.1.6";
    int memorySize = 65536;
    Bytes image; // the used memory: "ML" answers its size
    std::vector<CalibrationEntry> table;
    bool busy = false;
    bool bootMode = false;
    std::function<void(const Received&)> onReceived; // called on the simulator's thread
};

// The device on a pty, served by a thread of its own from construction to destruction (or lose()).
//
// Normal mode: "WH" identity (busyIdentity while busy), "VE" version, "MS" memory size, "ML" bytes used,
// "MR<start>:<end>\0" the bytes in chunks of at most 256 with a checksum byte each, the next chunk only
// after the host's "OK" (bytes beyond the image up to the memory size read 0xFF; a range outside the
// memory gets no answer), "CT" the calibration table, "ME" erases and answers "OK", "RB" restarts into the
// boot loader and "RN" into normal mode (no answer), "RP<n>\0", "DI", "GP" and "DS" go to online().
// While busy only "WH" is answered. Boot loader: "WH" bootIdentity, "PE" starts programming, "PW" +
// 258-byte page is "OK" when its checksum and page number are right (else "ER"), "PC" closes programming,
// all "OK". Bytes that arrive while the host's line speed differs from `baud` are dropped; answers are
// paced at the line speed.
class Simulator {
public:
    explicit Simulator(Config config = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // the slave side, for the host to open
    const std::string& path() const { return path_; }

    void setBaud(int baud);
    void setImage(Bytes image);
    // reads the memory image from a file; false when it cannot be read
    bool loadImage(const std::string& file);
    void setTable(std::vector<CalibrationEntry> table);
    void setBusy(bool busy);
    void setBootMode(bool boot);

    Bytes image() const;
    bool bootMode() const;
    // the image bytes of the pages written since the last "PE", in page order
    Bytes firmware() const;

    // The next `times` answers to `command` ("" any command, times < 0 every answer) get the fault.
    void inject(const std::string& command, Fault fault, int times = 1);
    // Ends endless answers and drops every fault not yet used.
    void clearFaults();
    // A measurement the device stores right after its next "ML" answer.
    void addAfterNextML(Bytes measurement);
    // The device is unplugged: the pty master closes, the host sees a hang-up.
    void lose();

    // the online-control items, protocols and faults ("DI", "GP", "DS", "RP")
    OnlineSim& online() { return online_; }

    std::vector<Received> received() const;
    void clearReceived();
    // true once at least `count` commands were received, false after the timeout
    bool waitReceived(std::size_t count, std::chrono::milliseconds timeout) const;
    // true once the last command received is `command`, false after the timeout: a host's last write can
    // still be on its way when its exchange returns
    bool waitLastReceived(const std::string& command, std::chrono::milliseconds timeout) const;
    // bytes dropped because the host's line speed was wrong
    std::size_t ignoredBytes() const;

private:
    struct Planned {
        std::string command;
        Fault fault;
        int times;
    };
    void run();
    bool takeCommand(std::string& input, Received& out);
    void handle(const Received& r);
    void handleBoot(const Received& r, const std::optional<Fault>& fault);
    std::optional<Fault> faultFor(const std::string& command);
    void sendChunk();
    bool send(const std::string& bytes, const std::optional<Fault>& fault, std::size_t& sent);
    void sendText(const std::string& text, const std::optional<Fault>& fault);
    bool pace(const std::string& bytes);
    bool pauseUntil(Clock::time_point until);
    bool lineSpeedMatches();
    bool stopping() const;
    void wake();

    int master_ = -1;
    int slave_ = -1; // kept open so that the master never sees a hang-up between host sessions
    int wake_ = -1;
    std::string path_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Config config_;
    std::deque<Planned> faults_;
    Bytes pendingMeasurement_;
    bool addPending_ = false;
    Bytes firmware_;
    int nextPage_ = 0;
    std::vector<Received> received_;
    std::size_t ignored_ = 0;
    bool stop_ = false;
    bool lost_ = false;
    unsigned endlessGeneration_ = 0;
    OnlineSim online_;

    // memory read under way (simulator thread only)
    int readNext_ = 0;
    int readEnd_ = 0;
    std::optional<Fault> readFault_;
    std::size_t readSent_ = 0;

    std::thread thread_;
};

} // namespace verdolux::devsim
