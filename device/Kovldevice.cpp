#include "device/Kovldevice.h"

#include "document/Kovlrecord.h"
#include "library/Kobytes.h"
#include "library/Kolog.h"
#include "library/Komath.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace verdolux {

std::atomic<int> commTimeOut{1};
TDeviceTimings deviceTimings;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChunk = 256;
constexpr int kTableEntries = 255;
constexpr int kTableBytes = 64 * 1024;
constexpr int kAttempts = 10;

// atol of a field, kept to a range where 10 x a + b cannot overflow
long fieldNumber(const std::string& text, int n)
{
    std::string field = ko::getField(text.c_str(), n, ".");
    long v = std::strtol(field.c_str(), nullptr, 10);
    return std::clamp(v, -100000L, 100000L);
}

std::chrono::milliseconds ms(int n) { return std::chrono::milliseconds(n); }

// How long the next wait for bytes lasts: until the end, or a step of stepMs when that comes first, in
// whole milliseconds rounded up.
int nextLookMs(Clock::time_point end, int stepMs)
{
    const auto left = std::min<Clock::duration>(end - Clock::now(), ms(std::max(stepMs, 1)));
    return int(std::max<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 0));
}

} // namespace

TTextAnswer readTextAnswer(TSerial& port, int firstByteMs, int stepMs, ko::TEvent& wait)
{
    TTextAnswer answer;
    const auto firstByte = Clock::now() + ms(firstByteMs);
    bool waiting = true;
    for (auto now = Clock::now(); port.inQueue() == 0 && now < firstByte; now = Clock::now()) {
        // wakes on the first byte; between two looks queued requests run and a signalled `wait` ends it
        port.waitInput(nextLookMs(firstByte, stepMs));
        if (wait.wait(0, nullptr) == ko::TWaitResult::signalled || port.waitsEnded()) {
            waiting = false;
            break;
        }
    }
    if (waiting && port.inQueue() > 0) {
        char c;
        while (port.read(&c, 1) == 1) {
            if (c == 0) {
                answer.complete = true;
                return answer;
            }
            if (int(answer.text.size()) == kAnswerLimit) {
                answer.text.clear();
                break;
            }
            answer.text += c;
        }
    }
    port.answerMissed(firstByteMs);
    return answer;
}

int firstByteMs(const TDeviceTimings& timings)
{
    // a setting from outside and a poll of any length: in 64 bits, then kept to what a wait can take
    const long long seconds = std::clamp(timings.timeOut.value_or(commTimeOut.load()), kTimeOutMin, kTimeOutMax);
    const long long wait = seconds * 10 * std::max(timings.pollMs, 0);
    return int(std::min<long long>(wait, std::numeric_limits<int>::max()));
}

int firmwareVersion(const std::string& version) { return int(10 * fieldNumber(version, 1) + fieldNumber(version, 2)); }

int dataVersion(const std::string& version) { return int(10 * fieldNumber(version, 3) + fieldNumber(version, 4)); }

namespace {

// The data formats of the memory image, each named after the record generation that reads it; the value
// is the data-format version.
enum class TDataFormat {
    record10a = 10,
    record11 = 11,
    record12 = 12,
    record13 = 13,
    record14 = 14,
    record15 = 15,
    record16 = 16,
};

// none for a version that no generation reads
std::optional<TDataFormat> dataFormat(const std::string& version)
{
    const auto format = TDataFormat(dataVersion(version));
    if (format < TDataFormat::record10a || format > TDataFormat::record16)
        return std::nullopt;
    return format;
}

} // namespace

// ---- TVlDevice

TVlDevice::TVlDevice(TSerial* aPort, const std::string& aIdentity, const TDeviceTimings& aTimings)
    : port(aPort), timings(aTimings)
{
    busy = hasWord(aIdentity, "Busy");
    bootMode = hasWord(aIdentity, "Boot");
}

ko::Ref<TVlData> TVlDevice::createRecord(std::vector<std::uint8_t> image)
{
    return ko::Ref<TVlData>(new TVerdoluxRecord16(std::move(image), &nTable));
}

ko::Ref<TVlData> TVlDevice::debugFile(const std::string& path)
{
    try {
        ko::TFStream file(path, "r");
        int size = file.seek(0, 2);
        file.seek(0, 0);
        if (size < 0 || size > kMaxImage)
            ko::logError("debugFile -> %d bytes are no memory image", size);
        std::vector<std::uint8_t> image(static_cast<size_t>(size));
        if (file.read(image.data(), size) != size)
            ko::logError("debugFile -> cannot read %d bytes", size);
        ko::Ref<TVlData> record = createRecord(std::move(image));
        if (record)
            record->modified = true;
        return record;
    } catch (const ko::Exception& e) {
        ko::logPrint("debugFile:%s\n", e.what());
        throw;
    }
}

// ---- TVerdolux

TVerdolux::TVerdolux(TSerial* aPort, const std::string& aIdentity, const std::string& aVersion,
                     const TDeviceTimings& aTimings)
    : TVlDevice(aPort, aIdentity, aTimings)
{
    port->expectIdentity(aIdentity);
    auto size = numberExchange("MS");
    sizeAnswered_ = size.has_value();
    size_ = size.value_or(1024);
    ko::logPrint("memSize:%d\n", size_);
    auto used = numberExchange("ML");
    memLastKnown_ = used.has_value();
    last_ = used.value_or(0);
    ko::logPrint("memLast:%d\n", last_.load());
    this->version = aVersion;
    if (supports(TFeature::nTable))
        readTable();
}

void TVerdolux::refresh()
{
    auto used = numberExchange("ML");
    if (used && sizeAnswered_ && *used > size_) {
        ko::logPrint("refresh -> used memory %d above the memory size %d: no answer of its own\n", *used, size_);
        used.reset();
    }
    memLastKnown_ = used.has_value();
    last_ = used.value_or(0);
}

bool TVerdolux::supports(TFeature feature)
{
    switch (feature) {
    case TFeature::download:
    case TFeature::erase: return !bootMode && last_ != 0;
    case TFeature::firmware: return true;
    case TFeature::online: return !bootMode && firmwareVersion(version) >= 11;
    case TFeature::nTable: return !bootMode && firmwareVersion(version) == 13;
    }
    return false;
}

std::optional<std::string> TVerdolux::readText()
{
    TTextAnswer answer = readTextAnswer(*port, firstByteMs(timings), timings.stepMs, waitEvent);
    if (answer.complete)
        return answer.text;
    if (!answer.text.empty())
        ko::logPrint("answer without its end: %s\n", ko::escapeBytes(answer.text).c_str());
    return std::nullopt;
}

std::optional<int> TVerdolux::numberExchange(const char* command)
{
    std::lock_guard lock(*port);
    port->purge();
    const int length = int(std::strlen(command));
    if (port->write(command, length) != length)
        return std::nullopt; // unanswered: nothing of what comes is its answer
    auto text = readText();
    if (!text || text->empty() || !std::all_of(text->begin(), text->end(), ko::isDigit))
        return std::nullopt;
    if (text->size() > 9) // no device memory comes near a billion bytes
        return std::nullopt;
    int value = 0;
    if (!ko::platform::parseInt(*text, value))
        return std::nullopt;
    return value;
}

TStatus TVerdolux::waitStatus()
{
    const auto since = Clock::now();
    const auto limit = since + ms(timings.statusPolls * timings.pollMs);
    std::string text;
    for (auto now = since; text.size() < 2 && now < limit && !port->waitsEnded(); now = Clock::now()) {
        const int waiting = port->inQueue();
        if (waiting < 0)
            break;
        if (waiting > 0) {
            char c;
            if (port->read(&c, 1) != 1)
                break;
            text += c;
            continue;
        }
        keepAlive(since);
        port->waitInput(nextLookMs(limit, timings.stepMs));
        waitEvent.wait(0, nullptr); // on the GUI thread, queued requests run between two looks
    }
    ko::logPrint("OK: %s\n", ko::escapeBytes(text).c_str());
    const TStatus status = text == "OK"   ? TStatus::ok
                           : text == "EW" ? TStatus::refused
                           : text == "ER" ? TStatus::error
                           : text.empty() ? TStatus::none
                                          : TStatus::other;
    if (status == TStatus::none || status == TStatus::other)
        port->answerMissed(firstByteMs(timings));
    return status;
}

bool TVerdolux::memoryErase()
{
    std::lock_guard lock(*port);
    ko::logPrint("memoryErase\n");
    port->purge();
    eraseSent_ = port->writeChange("ME", 2) == 2;
    eraseStatus_ = eraseSent_ ? waitStatus() : TStatus::none;
    if (eraseStatus_ != TStatus::ok) {
        ko::logPrint("Command ME failed\n");
        return false;
    }
    last_ = 0; // what the device holds now
    memLastKnown_ = true;
    return true;
}

bool TVerdolux::readExact(void* buffer, int count)
{
    auto* out = static_cast<char*>(buffer);
    int got = 0;
    while (got < count) {
        int n = port->read(out + got, count - got);
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

void TVerdolux::readTable()
{
    nTable.clear();
    std::lock_guard lock(*port);
    port->purge();
    if (port->write("CT", 2) != 2)
        return; // nothing to wait for
    try {
        static const char* const textNames[] = {"PlantName", "PartName", "ResultName", "SourceName", "Version"};
        int bytes = 0;
        for (int entries = 0;; ++entries) {
            unsigned char id = 0;
            if (port->read(&id, 1) != 1)
                ko::logError("function readTable -> read ID failed ");
            if (id == 0)
                break;
            if (entries == kTableEntries)
                ko::logError("function readTable -> more than %d entries", kTableEntries);
            TNTable::DATA e;
            e.id = id;
            std::string* texts[] = {&e.PlantName, &e.PartName, &e.ResultName, &e.SourceName, &e.Version};
            for (int i = 0; i < 5; ++i) {
                auto text = readText();
                if (!text)
                    ko::logError("function readTable -> read %s failed", textNames[i]);
                *texts[i] = *text;
                bytes += int(text->size()) + 1;
            }
            if (port->read(&e.DataType, 1) != 1)
                ko::logError("function readTable -> read DataType failed ");
            for (int k = 0; k < 4; ++k) {
                unsigned char b[4];
                if (!readExact(b, 4))
                    ko::logError("function readTable -> read Koef[%d] failed", k);
                e.Koef[k] = ko::TByteReader(b).f32le();
            }
            bytes += 1 + 1 + 16;
            if (bytes > kTableBytes)
                ko::logError("function readTable -> more than %d bytes", kTableBytes);
            nTable.insert(e);
        }
    } catch (const ko::Exception&) {
        nTable.clear(); // the reason is in the log
        // the rest of the answer would otherwise be read as the answer to the next command
        port->answerMissed(firstByteMs(timings));
    }
}

ko::Ref<TVlData> TVerdolux::createRecord(std::vector<std::uint8_t> image)
{
    const std::optional<TDataFormat> format = dataFormat(version);
    if (!format)
        return {};
    TVlData* record = nullptr;
    switch (*format) {
    case TDataFormat::record10a: record = new TVerdoluxRecord10a(std::move(image)); break;
    case TDataFormat::record11: record = new TVerdoluxRecord11(std::move(image)); break;
    case TDataFormat::record12: record = new TVerdoluxRecord12(std::move(image), &nTable); break;
    case TDataFormat::record13: record = new TVerdoluxRecord13(std::move(image), &nTable); break;
    case TDataFormat::record14: record = new TVerdoluxRecord14(std::move(image), &nTable); break;
    case TDataFormat::record15: record = new TVerdoluxRecord15(std::move(image), &nTable); break;
    case TDataFormat::record16: record = new TVerdoluxRecord16(std::move(image), &nTable); break;
    }
    return ko::Ref<TVlData>(record);
}

ko::Ref<TVlData> TVerdolux::download(const TProgressProc& progress)
{
    std::lock_guard lock(*port);
    ko::logPrint("download\n");
    savedDownload_ = 0;
    downloadFailure_.clear();
    if (!dataFormat(version))
        return {};
    if (!memLastKnown_)
        refresh(); // its last "ML" was missed: what is in use is not known
    if (!memLastKnown_) {
        downloadFailure_ = "the device did not report its used memory";
        return {};
    }
    const int n = last_;
    if (n == 0) {
        downloadFailure_ = "the device reports no measurements in its memory";
        return {};
    }
    if (n < 0 || n > kMaxImage || (sizeAnswered_ && n > size_)) {
        ko::logPrint("download -> used memory %d does not fit the memory size %d\n", n, size_);
        downloadFailure_ = ko::strFormat("the device reports %d bytes used of a memory of %d bytes", n, size_);
        return {};
    }
    std::vector<std::uint8_t> image;
    try {
        image.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        ko::logPrint("download -> out of memory for %d bytes\n", n);
        downloadFailure_ = ko::strFormat("there is not enough memory for %d bytes", n);
        return {};
    }
    progress_ = progress;
    bool ok = readMemory(image.data(), 0, n);
    progress_ = nullptr;
    if (!ok) {
        ko::logPrint("error in download\n");
        return {};
    }
    saveRawCopy(image);
    // a record that fails to build raises to the caller
    ko::Ref<TVlData> record = createRecord(std::move(image));
    record->modified = true;
    return record;
}

void TVerdolux::saveRawCopy(const std::vector<std::uint8_t>& image)
{
    std::string folder = ko::platform::Paths::workDir();
    std::string error = "no private work folder";
    if (!folder.empty() &&
        ko::platform::writeFileAtomic(folder + "/output.bin",
                                      std::string_view(reinterpret_cast<const char*>(image.data()), image.size()),
                                      &error, 0600)) {
        savedDownload_ = int(image.size());
        return;
    }
    ko::logPrint("download -> output.bin not written: %s\n", error.c_str());
}

bool TVerdolux::readMemory(std::uint8_t* destination, int start, int end)
{
    TProgressProc report = std::move(progress_);
    progress_ = nullptr;
    const int total = end - start;
    int done = 0;
    bool ok = true;
    int shown = 0; // the percentage on the gauge
    waiting_ = nullptr;
    if (report)
        waiting_ = [&] { report(shown); };
    const int blocks = (total + kChunk - 1) / kChunk;
    while (ok && done < total) {
        const int block = std::min(total - done, kChunk);
        Block result = Block::silent;
        int damaged = 0, incomplete = 0;
        for (int attempt = 0;
             attempt < kAttempts && result != Block::ok && result != Block::lost && !port->waitsEnded(); ++attempt) {
            if (attempt > 0) {
                // the gauge moves with the attempts at a block that keeps failing
                shown = int((done + block * attempt / double(kAttempts)) * 100.0 / total);
                if (report)
                    report(shown);
                // an incomplete block ended with the line quiet already: it is asked again at once
                if (result != Block::incomplete)
                    port->answerMissed(timings.retryQuietMs);
            }
            result = readBlock(destination + done, start, start + block, attempt > 0);
            damaged += result == Block::damaged;
            incomplete += result == Block::incomplete;
        }
        if (result != Block::ok) {
            const int number = done / kChunk + 1;
            if (result == Block::lost)
                downloadFailure_ =
                    ko::strFormat("the connection to the device was lost at block %d of %d", number, blocks);
            else if (result == Block::damaged)
                downloadFailure_ = ko::strFormat("the data of block %d arrived damaged %d times", number, damaged);
            else if (result == Block::incomplete)
                downloadFailure_ =
                    ko::strFormat("block %d of %d arrived incomplete %d times", number, blocks, incomplete);
            else
                downloadFailure_ = ko::strFormat("the device stopped answering at block %d of %d", number, blocks);
            // the rest of the block may still come
            port->answerMissed(timings.retryQuietMs);
            ok = false;
            break;
        }
        start += block;
        done += block;
        shown = int(done * 100.0 / total);
        if (report)
            report(shown);
    }
    waiting_ = nullptr;
    progress_ = std::move(report);
    return ok;
}

// While the device keeps a download or firmware upload waiting (silence, retries), the window still
// repaints: the progress is reported again with its current value, at most once a poll. An answer that
// comes in time never gets here, so the reports of a working device stay as they are.
void TVerdolux::keepAlive(Clock::time_point since)
{
    const auto now = Clock::now();
    const auto poll = ms(timings.pollMs);
    if (!waiting_ || now - since < poll || now - lastAlive_ < poll)
        return;
    lastAlive_ = now;
    waiting_();
}

bool TVerdolux::lineLost() { return !port->isOpen() || port->inQueue() < 0; }

bool TVerdolux::quietFor(std::chrono::milliseconds duration)
{
    const auto since = Clock::now();
    const auto end = since + duration;
    for (auto now = since; port->inQueue() == 0; now = Clock::now()) {
        if (now >= end)
            return true;
        keepAlive(since);
        port->waitInput(nextLookMs(end, timings.pollMs));
    }
    return false;
}

TVerdolux::Block TVerdolux::readBlock(std::uint8_t* destination, int start, int end, bool retry)
{
    std::lock_guard lock(*port);
    std::string command = ko::strFormat("MR%d:%d", start, end);
    ko::logPrint("%s\n", command.c_str());
    port->purge();
    if (port->write(command.c_str(), int(command.size()) + 1) < 0)
        return lineLost() ? Block::lost : Block::silent;

    const auto limit = Clock::now() + ms(timings.blockLimitMs);
    const auto silence = ms(timings.bytePolls * timings.pollMs);
    const auto quiet = ms(timings.retryQuietMs);
    const int total = end - start;
    for (int offset = 0, k = 0; offset < total; offset += kChunk, ++k) {
        const int size = std::min(kChunk, total - offset);
        if (progress_)
            progress_(int(100 - (total - offset) * 100.0 / total));
        ko::logPrint("ReadBlock[%d] size:%d\n", k, size);

        // the chunk and its checksum byte, taken as they arrive: a read never waits past the quiet time
        unsigned char chunk[kChunk + 1];
        int got = 0;
        auto lastByte = Clock::now();
        while (got < size + 1) {
            const int waiting = port->inQueue();
            const int n = waiting > 0 ? port->read(chunk + got, std::min(waiting, size + 1 - got)) : waiting;
            if (n < 0) {
                ko::logPrint("Error in read block: the line failed\n");
                return lineLost() ? Block::lost : Block::silent;
            }
            auto now = Clock::now();
            if (n > 0) {
                got += n;
                lastByte = now;
                continue;
            }
            keepAlive(lastByte);
            // a device that began the chunk and stops for the line's quiet time will not finish it
            if (now - lastByte >= (got > 0 ? quiet : silence) || now >= limit) {
                ko::logPrint("Timeout in read block\n");
                break;
            }
            if (port->waitsEnded())
                break;
            port->waitInput(timings.stepMs);
        }
        if (got < size) {
            ko::logPrint("Error in read: required:%d != received:%d\n", size, got);
            port->write("OK", 2);
            return lineLost() ? Block::lost : got > 0 ? Block::incomplete : Block::silent;
        }
        if (got == size) {
            ko::logPrint("Error in read: no checksum\n");
            port->write("OK", 2);
            return lineLost() ? Block::lost : Block::incomplete;
        }
        unsigned sum = 0;
        for (int i = 0; i <= size; ++i)
            sum += chunk[i];
        const bool good = sum % 256 == 0;
        ko::logPrint(good ? "suma is ok\n" : "error in suma\n");
        // The tail of a stalled earlier answer followed by the head of this one has the same sum, and so
        // has a late byte equal to the checksum followed by this chunk short of its checksum. A retry waits
        // for the line to be quiet; a first attempt looks while its "OK" is on the line, after which a
        // device sends nothing more for the last chunk of an answer.
        bool inStep = !good || !retry || quietFor(ms(timings.retryQuietMs));
        port->write("OK", 2);
        if (good && !retry && offset + size == total)
            inStep = quietFor(ms(timings.ackQuietMs));
        if (!inStep)
            ko::logPrint("Error in read: bytes after the block\n");
        if (!good || !inStep)
            return Block::damaged;
        std::memcpy(destination + offset, chunk, size_t(size));
    }
    return Block::ok;
}

} // namespace verdolux
