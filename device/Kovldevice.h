// The connected device as the program sees it, and the driver of the real device over its serial port.
#pragma once

#include "device/Koserial.h"
#include "device/Kontable.h"
#include "device/Kovldata.h"
#include "library/Kosync.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

class QWidget;

namespace verdolux {

// A whole percentage, 0 to 100.
using TProgressProc = std::function<void(int percent)>;

// The process-wide communication time-out in whole seconds, at least 1: how long an exchange waits for
// the first byte of a text answer.
extern std::atomic<int> commTimeOut;

// How long the exchanges wait. Limits count in ticks; every wait looks at the input queue each `look`
// and ends as soon as the bytes are there. The defaults are the device's; tests shorten the tick.
struct TLinkTimings {
    std::chrono::milliseconds tick{100};
    std::chrono::milliseconds look{1};
    int statusTicks = 200;   // a status answer
    int byteTicks = 200;     // silence before each byte of a memory block
    int blockTicks = 600;    // one attempt at a memory block in all
    int quietTicks = 5;      // the quiet line before a block is asked for again
    int reopenTicks = 10;    // the pause before each reopen of the port
    int reopenAttempts = 10;
    int monitorTicks = 10;   // between two presence checks
    // the first byte of a text answer: commTimeOut seconds of ten ticks each
    std::chrono::milliseconds firstByte() const { return tick * 10 * commTimeOut.load(); }
    std::chrono::milliseconds ticks(int n) const { return tick * n; }
};

// Longest text answer; a longer one without its zero byte is no answer.
constexpr int kTextLimit = 255;

// Waits until at least count bytes are waiting. False when limit passed first, when the port is gone
// (inQueue < 0) or when stop was signalled. Each look waits on stop, so that on the GUI thread queued
// requests keep running; without stop it is a plain sleep.
bool waitForInput(TSerial& port, int count, std::chrono::milliseconds limit, std::chrono::milliseconds look,
                  ko::TEvent* stop);

struct TTextAnswer {
    std::string text;
    bool complete = false; // ended by its zero byte
};

// Waits up to limit for the first byte, then reads bytes one at a time up to the zero byte or until a
// read brings none (the port's read time-out ends the text). Nothing after kTextLimit bytes without a
// zero byte.
TTextAnswer readTextAnswer(TSerial& port, std::chrono::milliseconds limit, std::chrono::milliseconds look,
                           ko::TEvent& stop);

// Field k (0, 1, 2 ...) of the text split at '-' and ' ' equals word, before the first empty field.
bool hasWord(const std::string& text, const char* word);

class TVlDevice : virtual public ko::TBase {
public:
    enum Feature { kDownload = 0, kFirmware = 1, kErase = 2, kOnline = 3, kTable = 4 };

    TVlDevice(TSerial* port, const std::string& identity, const TLinkTimings& timings = {});
    ~TVlDevice() override = default;
    TVlDevice(const TVlDevice&) = delete;
    TVlDevice& operator=(const TVlDevice&) = delete;

    virtual void refresh() {}
    virtual bool supports(int) { return false; }
    // The memory as a record (one reference for the caller) or null.
    virtual TVlData* download(const TProgressProc&) { return nullptr; }
    virtual bool uploadFirmwareFile(const TProgressProc& progress, const std::string& path);
    virtual bool uploadFirmware(const TProgressProc&, ko::TStream&) { return false; }
    virtual bool memoryErase() { return false; }
    // the online-control window that fits the firmware; none yet
    virtual QWidget* createOnlineForm() { return nullptr; }
    virtual void readTable() {}
    // A record over the malloc'd bytes, which it takes over; null (the bytes not taken) for an unknown
    // data format.
    virtual TVlData* createRecord(unsigned char* data, int length);
    virtual int memSize() { return 0; }
    virtual int memLast() { return 0; }

    // A raw memory dump as a record, marked modified; null when no record fits.
    TVlData* debugFile(const std::string& path);
    // Bytes of the last download whose raw copy is in output.bin; 0 when there is none.
    int savedDownload() const { return savedDownload_; }

    bool bootMode = false;
    std::atomic<bool> busy{false};
    TSerial* port;
    ko::TEvent waitEvent; // never signalled: the waits wait on it
    TNTable nTable;
    std::string identity;
    std::string version;

protected:
    TLinkTimings timings_;
    int savedDownload_ = 0;
};

class TVerdolux : public TVlDevice {
public:
    // Asks for the memory size and use, and for firmware 1.3 reads the calibration table.
    TVerdolux(TSerial* port, const std::string& identity, const std::string& version,
              const TLinkTimings& timings = {});

    void refresh() override;
    bool supports(int feature) override;
    TVlData* download(const TProgressProc& progress) override;
    bool uploadFirmware(const TProgressProc& progress, ko::TStream& image) override;
    bool memoryErase() override;
    void readTable() override;
    TVlData* createRecord(unsigned char* data, int length) override;
    int memSize() override { return memSize_; }
    int memLast() override { return memLast_; }

    // 10 x field 1 + field 2, and 10 x field 3 + field 4 of the version text
    int firmwareVersion() const;
    int dataFormat() const;

private:
    enum class Block { Ok, Failed, Lost };

    // A decimal answer to command; def unless it ends with its zero byte and holds only digits.
    int number(const char* command, int def, bool* answered);
    // 1 "OK", 2 "EW", 3 "ER", 0 anything else
    int readStatus();
    bool send(const char* data, int count);
    bool readMemory(unsigned char* destination, int start, int end, const TProgressProc& progress);
    Block readBlock(unsigned char* destination, int start, int end);
    // reads and drops bytes until the line has been quiet for the quiet time
    void drain();
    void saveRawCopy(const unsigned char* data, int length);

    // boot loader (Kofirmware)
    void switchToBoot();
    void restartPort();
    std::string readIdentity();
    void startProgramming();

    std::atomic<int> memLast_{0};
    int memSize_ = 1024;
    bool sizeAnswered_ = false;
};

} // namespace verdolux
