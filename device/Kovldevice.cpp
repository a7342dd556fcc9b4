#include "device/Kovldevice.h"

#include "device/Kovlrecord.h"
#include "library/Kolog.h"
#include "library/Komath.h"
#include "platform/Paths.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace verdolux {

std::atomic<int> commTimeOut{1};

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChunk = 256;
constexpr int kBlockAttempts = 10;
constexpr int kTableEntries = 255;
constexpr int kTableBytes = 65536;

// One look: waits on the event, or sleeps without one or when the wait cannot wait; true when the event
// was signalled.
bool look(ko::TEvent* event, std::chrono::milliseconds step)
{
    if (!event) {
        std::this_thread::sleep_for(step);
        return false;
    }
    int r = event->wait(uint32_t(std::max<long long>(step.count(), 0)), nullptr);
    if (r == ko::kWaitSignalled)
        return true;
    if (r != ko::kWaitTimeout)
        std::this_thread::sleep_for(step);
    return false;
}

std::string logText(const std::string& text)
{
    return ko::escapeBytes(text);
}

int versionField(const std::string& version, int n)
{
    return int(std::atol(ko::getField(version.c_str(), n, ".").c_str()));
}

// The read of a whole text of a calibration-table entry.
std::string tableText(TSerial& port, const TLinkTimings& timings, ko::TEvent& event, const char* name, int& bytes)
{
    TTextAnswer answer = readTextAnswer(port, timings.firstByte(), timings.look, event);
    if (!answer.complete)
        ko::logError("function readTable -> read %s failed", name);
    bytes += int(answer.text.size()) + 1;
    return answer.text;
}

void tableBytes(TSerial& port, void* into, int count, const char* message, int& bytes)
{
    if (port.read(into, count) != count)
        ko::logErrorText(message);
    bytes += count;
}

} // namespace

bool waitForInput(TSerial& port, int count, std::chrono::milliseconds limit, std::chrono::milliseconds step,
                  ko::TEvent* stop)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int waiting = port.inQueue();
        if (waiting >= count)
            return true;
        if (waiting < 0)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds::zero())
            return false;
        if (look(stop, std::min(step, left)))
            return false;
    }
}

TTextAnswer readTextAnswer(TSerial& port, std::chrono::milliseconds limit, std::chrono::milliseconds step,
                           ko::TEvent& stop)
{
    TTextAnswer answer;
    if (!waitForInput(port, 1, limit, step, &stop))
        return answer;
    char c;
    while (port.read(&c, 1) == 1) {
        if (c == 0) {
            answer.complete = true;
            return answer;
        }
        if (int(answer.text.size()) == kTextLimit) {
            answer.text.clear();
            return answer;
        }
        answer.text += c;
    }
    return answer;
}

bool hasWord(const std::string& text, const char* word)
{
    for (int k = 0;; ++k) {
        std::string field = ko::getField(text.c_str(), k, "- ");
        if (field.empty())
            return false;
        if (field == word)
            return true;
    }
}

// ---------------------------------------------------------------------------------------------------

TVlDevice::TVlDevice(TSerial* port, const std::string& identity, const TLinkTimings& timings)
    : port(port), identity(identity), timings_(timings)
{
    bootMode = hasWord(identity, "Boot");
    busy = hasWord(identity, "Busy");
}

bool TVlDevice::uploadFirmwareFile(const TProgressProc& progress, const std::string& path)
{
    ko::TFStream file(path, "r");
    return uploadFirmware(progress, file);
}

TVlData* TVlDevice::createRecord(unsigned char* data, int length)
{
    return new TVerdoluxRecord16(data, length, &nTable);
}

TVlData* TVlDevice::debugFile(const std::string& path)
{
    unsigned char* data = nullptr;
    try {
        ko::TFStream file(path, "r");
        int size = file.seek(0, 2);
        file.seek(0, 0);
        if (size < 0)
            ko::logError("TVlDevice::debugFile -> cannot size '%s'", path.c_str());
        data = static_cast<unsigned char*>(std::malloc(size_t(size) + 1));
        if (!data)
            ko::logError("TVlDevice::debugFile -> no memory for %d bytes", size);
        if (file.read(data, size) != size)
            ko::logError("TVlDevice::debugFile -> cannot read '%s'", path.c_str());
        TVlData* record = createRecord(std::exchange(data, nullptr), size);
        if (record)
            record->modified = true;
        return record;
    } catch (const ko::Exception& e) {
        std::free(data);
        ko::logPrint("debugFile:%s\n", e.what());
        throw;
    }
}

// ---------------------------------------------------------------------------------------------------

TVerdolux::TVerdolux(TSerial* port, const std::string& identity, const std::string& version,
                     const TLinkTimings& timings)
    : TVlDevice(port, identity, timings)
{
    memSize_ = number("MS", 1024, &sizeAnswered_);
    ko::logPrint("memSize:%d\n", memSize_);
    memLast_ = number("ML", 0, nullptr);
    ko::logPrint("memLast:%d\n", memLast_.load());
    this->version = version;
    if (supports(kTable))
        readTable();
}

int TVerdolux::firmwareVersion() const
{
    return 10 * versionField(version, 1) + versionField(version, 2);
}

int TVerdolux::dataFormat() const
{
    return 10 * versionField(version, 3) + versionField(version, 4);
}

void TVerdolux::refresh()
{
    memLast_ = number("ML", 0, nullptr);
}

bool TVerdolux::supports(int feature)
{
    switch (feature) {
    case kDownload:
    case kErase: return !bootMode && memLast_ != 0;
    case kFirmware: return true;
    case kOnline: return !bootMode && firmwareVersion() >= 11;
    case kTable: return !bootMode && firmwareVersion() == 13;
    default: return false;
    }
}

bool TVerdolux::send(const char* data, int count)
{
    return port->write(data, count) == count;
}

int TVerdolux::number(const char* command, int def, bool* answered)
{
    if (answered)
        *answered = false;
    TSerialLock lock(port);
    port->purge();
    if (!send(command, 2))
        return def;
    TTextAnswer answer = readTextAnswer(*port, timings_.firstByte(), timings_.look, waitEvent);
    const std::string& t = answer.text;
    int value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    bool digits = !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
    if (!answer.complete || !digits || ec != std::errc() || end != t.data() + t.size()) {
        if (!t.empty())
            ko::logPrint("%s: no number: %s\n", command, logText(t).c_str());
        return def;
    }
    if (answered)
        *answered = true;
    return value;
}

int TVerdolux::readStatus()
{
    char answer[3] = {0, 0, 0};
    waitForInput(*port, 2, timings_.ticks(timings_.statusTicks), timings_.look, &waitEvent);
    if (port->inQueue() > 0 && port->read(answer, 2) != 2)
        answer[0] = answer[1] = 0;
    std::string text(answer, std::strlen(answer));
    ko::logPrint("OK: %s\n", logText(text).c_str());
    if (text == "OK")
        return 1;
    if (text == "EW")
        return 2;
    if (text == "ER")
        return 3;
    return 0;
}

bool TVerdolux::memoryErase()
{
    TSerialLock lock(port);
    ko::logPrint("memoryErase\n");
    port->purge();
    if (!send("ME", 2) || readStatus() != 1) {
        ko::logPrint("Command ME failed\n");
        return false;
    }
    return true;
}

void TVerdolux::readTable()
{
    nTable.clear();
    TSerialLock lock(port);
    port->purge();
    try {
        if (!send("CT", 2))
            ko::logErrorText("function readTable -> read ID failed ");
        int bytes = 0;
        for (int entries = 0;; ++entries) {
            TNTable::DATA entry;
            tableBytes(*port, &entry.id, 1, "function readTable -> read ID failed ", bytes);
            if (entry.id == 0)
                break;
            if (entries == kTableEntries)
                ko::logError("function readTable -> more than %d entries", kTableEntries);
            entry.PlantName = tableText(*port, timings_, waitEvent, "PlantName", bytes);
            entry.PartName = tableText(*port, timings_, waitEvent, "PartName", bytes);
            entry.ResultName = tableText(*port, timings_, waitEvent, "ResultName", bytes);
            entry.SourceName = tableText(*port, timings_, waitEvent, "SourceName", bytes);
            entry.Version = tableText(*port, timings_, waitEvent, "Version", bytes);
            tableBytes(*port, &entry.DataType, 1, "function readTable -> read DataType failed ", bytes);
            for (int k = 0; k < 4; ++k) {
                unsigned char raw[4];
                std::string message = ko::strFormat("function readTable -> read Koef[%d] failed", k);
                tableBytes(*port, raw, 4, message.c_str(), bytes);
                std::memcpy(&entry.Koef[k], raw, 4);
            }
            if (bytes > kTableBytes)
                ko::logError("function readTable -> answer longer than %d bytes", kTableBytes);
            nTable.insert(entry);
        }
    } catch (const ko::Exception&) {
        nTable.clear(); // the reason is in the log
    }
}

TVlData* TVerdolux::createRecord(unsigned char* data, int length)
{
    switch (dataFormat()) {
    case 10: return new TVerdoluxRecord10a(data, length);
    case 11: return new TVerdoluxRecord11(data, length);
    case 12: return new TVerdoluxRecord12(data, length, &nTable);
    case 13: return new TVerdoluxRecord13(data, length, &nTable);
    case 14: return new TVerdoluxRecord14(data, length, &nTable);
    case 15: return new TVerdoluxRecord15(data, length, &nTable);
    case 16: return new TVerdoluxRecord16(data, length, &nTable);
    default: return nullptr;
    }
}

TVlData* TVerdolux::download(const TProgressProc& progress)
{
    TSerialLock lock(port);
    ko::logPrint("download\n");
    savedDownload_ = 0;
    const int n = memLast_;
    if (n == 0)
        return nullptr;
    const int format = dataFormat();
    if (format < 10 || format > 16)
        return nullptr;
    if (n < 0 || (sizeAnswered_ && n > memSize_)) {
        ko::logPrint("download -> used memory %d outside the memory size %d\n", n, memSize_);
        return nullptr;
    }
    auto* data = static_cast<unsigned char*>(std::malloc(size_t(n)));
    if (!data) {
        ko::logPrint("download -> no memory for %d bytes\n", n);
        return nullptr;
    }
    if (!readMemory(data, 0, n, progress)) {
        std::free(data);
        ko::logPrint("error in download\n");
        return nullptr;
    }
    saveRawCopy(data, n);
    // a record that cannot be built raises; the image is in output.bin by then
    TVlData* record = createRecord(data, n);
    if (!record) {
        std::free(data);
        return nullptr;
    }
    record->modified = true;
    return record;
}

void TVerdolux::saveRawCopy(const unsigned char* data, int length)
{
    std::string dir = ko::platform::Paths::workDir();
    std::string error = "no safe work folder";
    if (!dir.empty() &&
        ko::platform::writeFileAtomic(dir + "/output.bin",
                                      std::string_view(reinterpret_cast<const char*>(data), size_t(length)),
                                      &error, 0600)) {
        savedDownload_ = length;
        return;
    }
    ko::logPrint("download -> output.bin not written: %s\n", logText(error).c_str());
}

bool TVerdolux::readMemory(unsigned char* destination, int start, int end, const TProgressProc& progress)
{
    const int total = end - start;
    int done = 0;
    while (done < total) {
        int block = std::min(total - done, kChunk);
        Block result = Block::Failed;
        for (int attempt = 0; attempt < kBlockAttempts && result == Block::Failed; ++attempt) {
            if (attempt > 0)
                drain();
            result = readBlock(destination + done, start, start + block);
        }
        if (result != Block::Ok)
            return false;
        start += block;
        done += block;
        if (progress)
            progress(int(double(done) * 100.0 / double(total)));
    }
    return true;
}

void TVerdolux::drain()
{
    char scrap[256];
    const auto quiet = timings_.ticks(timings_.quietTicks);
    while (port->isOpen() && waitForInput(*port, 1, quiet, timings_.look, nullptr)) {
        int waiting = port->inQueue();
        if (waiting <= 0 || port->read(scrap, std::min<int>(waiting, sizeof scrap)) <= 0)
            break;
    }
}

TVerdolux::Block TVerdolux::readBlock(unsigned char* destination, int start, int end)
{
    TSerialLock lock(port);
    std::string command = ko::strFormat("MR%d:%d", start, end);
    ko::logPrint("%s\n", command.c_str());
    port->purge();
    if (!send(command.c_str(), int(command.size()) + 1))
        return port->isOpen() ? Block::Failed : Block::Lost;

    const auto attemptEnd = Clock::now() + timings_.ticks(timings_.blockTicks);
    const auto silence = timings_.ticks(timings_.byteTicks);
    for (int chunk = 0; start < end; ++chunk) {
        const int size = std::min(end - start, kChunk);
        ko::logPrint("ReadBlock[%d] size:%d\n", chunk, size);
        // the chunk and its checksum byte
        unsigned char bytes[kChunk + 1];
        int received = 0;
        bool failed = false;
        while (received < size + 1) {
            auto limit = std::min(silence, std::chrono::duration_cast<std::chrono::milliseconds>(attemptEnd - Clock::now()));
            // a plain wait: the GUI thread serves no requests inside a block
            if (!waitForInput(*port, 1, limit, timings_.look, nullptr)) {
                if (!port->isOpen())
                    return Block::Lost;
                ko::logPrint("Timeout in read block\n");
                failed = true;
                break;
            }
            int waiting = port->inQueue();
            int n = waiting > 0 ? port->read(bytes + received, std::min(waiting, size + 1 - received)) : -1;
            if (n <= 0) {
                if (!port->isOpen())
                    return Block::Lost;
                failed = true;
                break;
            }
            received += n;
        }
        if (port->inQueue() < 0)
            return port->isOpen() ? Block::Failed : Block::Lost;
        if (received < size)
            ko::logPrint("Error in read: required:%d != received:%d\n", size, received);
        else if (received == size)
            ko::logPrint("Error in read: no checksum\n");
        unsigned sum = 0;
        for (int i = 0; i < received; ++i)
            sum += bytes[i];
        bool good = !failed && received == size + 1 && sum % 256 == 0;
        if (good)
            ko::logPrint("suma is ok\n");
        else if (received == size + 1)
            ko::logPrint("error in suma\n");
        if (!send("OK", 2))
            return port->isOpen() ? Block::Failed : Block::Lost;
        if (!good)
            return Block::Failed;
        std::memcpy(destination, bytes, size_t(size));
        destination += size;
        start += size;
    }
    return Block::Ok;
}

} // namespace verdolux
