// The connected device as the program sees it, and its driver over the serial port.
#pragma once

#include "device/Koserial.h"
#include "library/Kostream.h"
#include "library/Kosync.h"
#include "records/Kontable.h"
#include "records/Kovldata.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace verdolux {

// A whole percentage 0 to 100 of a long device operation.
using TProgressProc = std::function<void(int percent)>;

// Seconds an exchange waits for the first byte of a text answer, unless its timings name their own; the
// port discovery loads it from the settings, the settings window changes it. Read through firstByteMs,
// which keeps it to its range.
extern std::atomic<int> commTimeOut;
constexpr int kTimeOutMin = 1;
constexpr int kTimeOutMax = 20;

// How long the exchanges wait. Each wait returns as soon as its bytes are there.
struct TDeviceTimings {
    int pollMs = 100;         // one poll of the status, text and per-byte waits
    int statusPolls = 200;    // a status answer may take 200 polls
    int bytePolls = 200;      // silence allowed before each byte of a memory block
    int stepMs = 5;           // how often a wait that serves the GUI thread looks at the port
    int retryQuietMs = 500;   // quiet line before a block is asked again; a chunk that began ends after it
    int blockLimitMs = 60000; // one attempt at one block, in all
    int reopenMs = 1000;      // pause before each reopen of the port after a restart of the device
    int reopenAttempts = 10;
    int monitorMs = 1000;       // between two presence checks
    int ackQuietMs = 2;         // quiet line after the "OK" of a block, on a first attempt: the "OK" at 9600 baud
    std::optional<int> timeOut; // seconds for a text answer's first byte; none: commTimeOut
};

// How long a text answer's first byte is waited for: timeOut (or commTimeOut) seconds, kept to its
// range, in polls.
int firstByteMs(const TDeviceTimings& timings);

// The timings the program's device objects take; a test hands its own to the constructors instead.
extern TDeviceTimings deviceTimings;

// The largest memory image accepted from a device or a dump file.
constexpr int kMaxImage = 16 * 1024 * 1024;

class TOnlineForm; // the online-control window; the GUI layer defines it

// Longest text answer; a longer one without its zero byte is no answer.
constexpr int kAnswerLimit = 255;

struct TTextAnswer {
    std::string text;
    bool complete = false; // ended by its zero byte
};

// A zero-ended text answer: waits up to firstByteMs for its first byte, waking when it comes and looking
// every stepMs at `wait` (so that on the GUI thread queued requests keep running; a signalled `wait`, or
// the port's ended waits, end the wait at once), then reads bytes one at a time up to the zero byte or
// until a read brings none. More than kAnswerLimit bytes without a zero byte give nothing. An answer that
// is not complete is missed on the port (TOnlinePort::answerMissed) with firstByteMs.
TTextAnswer readTextAnswer(TSerial& port, int firstByteMs, int stepMs, ko::TEvent& wait);

// The answer of a status exchange.
enum class TStatus {
    none = 0, // nothing came
    ok = 1,
    refused = 2, // "EW"
    error = 3,   // "ER"
    other = 4,   // bytes that are no status answer
};

// What supports() is asked about.
enum class TFeature { download = 0, firmware = 1, erase = 2, online = 3, nTable = 4 };

// No device, or one whose commands are unknown: every operation does nothing.
class TVlDevice : virtual public ko::TBase {
public:
    // flags from the identification text; identity and version stay empty (the discovery sets them)
    TVlDevice(TSerial* port, const std::string& identity, const TDeviceTimings& timings = deviceTimings);
    ~TVlDevice() override = default;

    virtual void refresh() {}
    virtual bool supports(TFeature) { return false; }
    virtual ko::Ref<TVlData> download(const TProgressProc&) { return {}; }
    virtual bool uploadFirmwareFile(const TProgressProc&, const std::string&) { return false; }
    virtual bool uploadFirmware(const TProgressProc&, ko::TStream&) { return false; }
    virtual bool memoryErase() { return false; }
    virtual TOnlineForm* createOnlineForm() { return nullptr; }
    virtual void readTable() {}
    // a record of the newest generation over the image, with a copy of nTable
    virtual ko::Ref<TVlData> createRecord(std::vector<std::uint8_t> image);
    virtual int memSize() { return 0; }
    virtual int memLast() { return 0; }

    // Reads a raw memory dump into the record of this device's data format (modified); null when none fits.
    ko::Ref<TVlData> debugFile(const std::string& path);
    // Bytes of the last download whose raw copy is in output.bin; 0 when there is none.
    int savedDownload() const { return savedDownload_; }
    // Why the last download gave no record ("the device stopped answering at block 3 of 9"); empty when
    // the device or its data format is not supported.
    const std::string& downloadFailure() const { return downloadFailure_; }
    // The status answer of the last erase (none when nothing came in time, or it was cut), and whether
    // its request went out: then an erase without "OK" may still have happened.
    TStatus eraseStatus() const { return eraseStatus_; }
    bool eraseSent() const { return eraseSent_; }
    // The last "ML" exchange was answered.
    bool memLastKnown() const { return memLastKnown_; }

    bool bootMode = false;
    std::atomic<bool> busy{false}; // also written by the presence monitor
    TSerial* port;
    ko::TEvent waitEvent; // never signalled: waits on it keep serving the GUI-thread queue
    TNTable nTable;
    std::string identity;
    std::string version;
    TDeviceTimings timings;

protected:
    int savedDownload_ = 0;
    std::string downloadFailure_;
    TStatus eraseStatus_ = TStatus::none;
    bool eraseSent_ = false;
    std::atomic<bool> memLastKnown_{false};
};

// The firmware version (10 x first + second field of the version text) and the data-format version
// (10 x third + fourth); a missing field reads 0.
int firmwareVersion(const std::string& version);
int dataVersion(const std::string& version);

class TVerdolux : public TVlDevice {
public:
    // asks "MS", "ML" and, on firmware 1.3, "CT"
    TVerdolux(TSerial* port, const std::string& identity, const std::string& version,
              const TDeviceTimings& timings = deviceTimings);
    ~TVerdolux() override = default;

    void refresh() override;
    bool supports(TFeature feature) override;
    ko::Ref<TVlData> download(const TProgressProc& progress) override;
    // opens the file and uploads it as an image
    bool uploadFirmwareFile(const TProgressProc& progress, const std::string& path) override;
    // through the boot loader: "RB" unless in it already, "PE", the pages with "PW", "PC", "RN"
    bool uploadFirmware(const TProgressProc& progress, ko::TStream& image) override;
    bool memoryErase() override;
    // the online window that fits the firmware, unshown (Onlineform.cpp)
    TOnlineForm* createOnlineForm() override;
    void readTable() override;
    ko::Ref<TVlData> createRecord(std::vector<std::uint8_t> image) override;
    int memSize() override { return size_; }
    int memLast() override { return last_; }

protected:
    // the exchanges under the port lock: purge, command, answer
    std::optional<int> numberExchange(const char* command);
    // waits for a status answer and logs it; anything else is missed on the port
    TStatus waitStatus();
    // a zero-ended text of at most 255 bytes; nothing when none came, it was cut or too long
    std::optional<std::string> readText();

private:
    // silent: no byte came; incomplete: the bytes stopped coming before the chunk and its checksum were
    // there; damaged: they came with a wrong checksum or with more behind them
    enum class Block { ok, silent, incomplete, damaged, lost };
    // false with downloadFailure_ set
    bool readMemory(std::uint8_t* destination, int start, int end);
    // Bytes after the block fail it: on a retry the line may still carry the rest of an earlier answer,
    // and on a first attempt a late byte may have taken the place of the block's first one.
    Block readBlock(std::uint8_t* destination, int start, int end, bool retry);
    // the port is closed or the line has hung up
    bool lineLost();
    // true when no byte arrives for the whole duration
    bool quietFor(std::chrono::milliseconds duration);
    // lets the progress closure run again once a wait that began at `since` has lasted a poll
    void keepAlive(std::chrono::steady_clock::time_point since);
    bool readExact(void* buffer, int count);
    void saveRawCopy(const std::vector<std::uint8_t>& image);

    // boot loader (Kofirmware)
    void switchToBoot();
    // After "RB" and "RN" the device restarts: drain and close the port, then reopen it once it is back.
    void restartPort();
    std::string readIdentity();
    void startProgramming();

    TProgressProc progress_;
    // the progress of the download or upload under way with its current value, called while the device
    // keeps it waiting
    std::function<void()> waiting_;
    std::chrono::steady_clock::time_point lastAlive_{};
    std::atomic<int> last_{0};
    int size_ = 1024;
    bool sizeAnswered_ = false;
};

} // namespace verdolux
