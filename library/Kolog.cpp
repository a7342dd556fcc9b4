#include "library/Kolog.h"

#include "library/Kofileinfo.h"
#include "library/Komath.h"
#include "platform/Paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ko {

namespace {

// The largest chunk of the file that the log maps and reserves ahead.
constexpr size_t kLargestChunk = 4 << 20;

// The chunk mapped at the moment, for the SIGBUS handler: the file can shrink under it (the user empties
// it, another program cuts it), and a page past the new end then faults.
std::atomic<char*> mappedBegin{nullptr};
std::atomic<char*> mappedEnd{nullptr};
std::atomic<bool> mappingLost{false};
struct sigaction previousBusAction = {};

// A fault inside the chunk turns the chunk into plain memory, so that the copy in progress completes,
// and tells the writer, which writes the lines the file lost again with a call. Anything else, a fault
// elsewhere or a SIGBUS sent with kill, does what it would have done without the log.
void onBusError(int signal, siginfo_t* info, void* context)
{
    const bool fault = info->si_code > 0; // sent signals have codes of 0 and below
    auto* at = static_cast<char*>(info->si_addr);
    char* begin = mappedBegin.load();
    char* end = mappedEnd.load();
    if (fault && begin && at >= begin && at < end &&
        ::mmap(begin, static_cast<size_t>(end - begin), PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS,
               -1, 0) != MAP_FAILED) {
        mappingLost.store(true);
        return;
    }
    if (previousBusAction.sa_flags & SA_SIGINFO) {
        previousBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(signal);
        return;
    }
    // an ignored fault would come back for ever: the system ends the program then, as by default
    if (previousBusAction.sa_handler == SIG_IGN && !fault)
        return;
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(SIGBUS, &byDefault, nullptr);
    ::raise(SIGBUS); // delivered once the handler returns
}

// Installed while a log file is open, over the handler that was there.
void catchBusErrors()
{
    ::sigaction(SIGBUS, nullptr, &previousBusAction);
    struct sigaction action = {};
    action.sa_sigaction = &onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

// The handler that was there before, unless another one replaced the log's meanwhile.
void releaseBusErrors()
{
    struct sigaction current = {};
    if (::sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
        current.sa_sigaction == &onBusError)
        ::sigaction(SIGBUS, &previousBusAction, nullptr);
}

// The log file. Lines are copied into a shared mapping of a chunk of the file whose blocks were reserved
// first: a line costs no system call, and it is in the file the moment the call returns, so a crash or a
// kill loses nothing (the file then ends in the zero bytes of the chunk's unused rest). The reservation
// is what keeps a full disk from raising SIGBUS on a mapped page; when it fails (a full disk, a quota,
// a file system or device that cannot reserve), each line is written with its own call from there on.
// The file may also shrink under the mapping: a page past its new end faults, but what goes to the rest
// of the page that holds the new end silently misses the file. So the file's size is looked at once
// every few KiB written, and the bytes written since are kept; a shrink found then, by a fault or at the
// close puts them again at the file's new end, and lines are appended with a call each from there on.
// One object serves the whole run: opening and closing change its state under the same lock that a line
// takes, so a line logged by a worker while the log closes goes either into the file or, after, elsewhere.
class LogFile {
public:
    bool isOpen()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return fd_ >= 0;
    }

    void open(int fd)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fd_ = fd;
        size_ = used_ = checkAt_ = 0;
        length_ = checked_ = chunkEnd_ = 0;
        mapped_ = true;
        reserved_ = false;
        sinceCheck_.clear();
        sinceCheck_.reserve(2 * kCheckEvery);
        catchBusErrors();
    }

    // false when no file is open
    bool append(const char* text, size_t n)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ < 0)
            return false;
        appendLocked(text, n);
        return true;
    }

    // Appends the last text, cuts the file to the bytes written and closes it, all at once for the lines
    // of other threads; 0 on success and when none is open.
    int close(std::string_view last = {})
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ < 0)
            return 0;
        appendLocked(last.data(), last.size());
        if (mapped_ && !fileHolds())
            dropMapping();
        unmap();
        // the reserved rest, which only a file still holding the chunk has
        bool cut = !mapped_ || ::ftruncate(fd_, length_) == 0;
        releaseBusErrors();
        bool closed = ::close(fd_) == 0;
        fd_ = -1;
        return cut && closed ? 0 : -1;
    }

private:
    void appendLocked(const char* text, size_t n)
    {
        while (n > 0) {
            if (mapped_ && used_ == size_)
                mapped_ = nextChunk();
            if (mapped_ && used_ + std::min(n, size_ - used_) > checkAt_ && !fileHolds())
                dropMapping();
            if (!mapped_) {
                writeAll(text, n);
                return;
            }
            size_t part = std::min(n, size_ - used_);
            std::memcpy(chunk_ + used_, text, part);
            if (mappingLost.exchange(false)) {
                dropMapping();
                continue;
            }
            sinceCheck_.append(text, part);
            used_ += part;
            length_ += static_cast<off_t>(part);
            text += part;
            n -= part;
        }
    }

    // Each chunk doubles the file until chunks reach the largest size: a short log reserves little, and a
    // long one's chunks start on boundaries of that size, where huge pages can map them.
    static constexpr size_t kFirstChunk = 16 << 10;
    // How far the lines go between two looks at the file's size: a page at most, so that no more than
    // what a cut inside the page being written hides from the file is ever kept.
    static constexpr size_t kCheckEvery = 4 << 10;

    void unmap()
    {
        mappedBegin.store(nullptr);
        mappedEnd.store(nullptr);
        if (chunk_)
            ::munmap(chunk_, size_);
        chunk_ = nullptr;
    }

    // True while the file still holds the whole chunk: the bytes written so far are in it, and the
    // copy of them is dropped.
    bool fileHolds()
    {
        struct stat st = {};
        if (::fstat(fd_, &st) != 0 || st.st_size < chunkEnd_)
            return false;
        sinceCheck_.clear();
        checked_ = length_;
        checkAt_ = (used_ / kCheckEvery + 1) * kCheckEvery;
        return true;
    }

    // The file shrank under the chunk. The bytes written since the last look that it lost go again to
    // its end (after a line end when the cut fell inside an older line); then lines are appended with a
    // call each.
    void dropMapping()
    {
        unmap();
        mapped_ = false;
        (void)::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_APPEND);
        struct stat st = {};
        const off_t end = ::fstat(fd_, &st) == 0 ? st.st_size : length_;
        if (end >= length_) {
            // only the reserved rest went
            (void)::ftruncate(fd_, length_);
        } else if (end >= checked_) {
            const size_t kept = static_cast<size_t>(end - checked_);
            length_ = end;
            writeAll(sinceCheck_.data() + kept, sinceCheck_.size() - kept);
        } else {
            char before = '\n';
            if (end > 0 && ::pread(fd_, &before, 1, end - 1) != 1)
                before = '\n';
            length_ = end;
            if (before != '\n')
                writeAll("\n", 1);
            writeAll(sinceCheck_.data(), sinceCheck_.size());
        }
        sinceCheck_.clear();
    }

    // Maps the chunk that starts at the end of what was written; false when it cannot be reserved.
    bool nextChunk()
    {
        unmap();
        size_t size = std::clamp(static_cast<size_t>(length_), kFirstChunk, kLargestChunk);
        if (::posix_fallocate(fd_, length_, static_cast<off_t>(size)) == 0) {
            reserved_ = true;
            void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, length_);
            if (p != MAP_FAILED) {
                // Huge pages where the file system offers them, and the pages made writable in one call
                // rather than a fault each: a fault costs tens of microseconds on some virtual machines.
                // A kernel that refuses either just faults.
                (void)::madvise(p, size, MADV_HUGEPAGE);
                (void)::madvise(p, size, MADV_POPULATE_WRITE);
                chunk_ = static_cast<char*>(p);
                size_ = size;
                used_ = checkAt_ = 0;
                chunkEnd_ = length_ + static_cast<off_t>(size);
                mappedBegin.store(chunk_);
                mappedEnd.store(chunk_ + size);
                return true;
            }
        }
        // a failed reservation may have grown the file: it ends where the lines end
        if (reserved_)
            (void)::ftruncate(fd_, length_);
        (void)::lseek(fd_, length_, SEEK_SET);
        return false;
    }

    // write errors on the log are not looked at
    void writeAll(const char* text, size_t n)
    {
        while (n > 0) {
            ssize_t done = ::write(fd_, text, n);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return;
            text += done;
            n -= static_cast<size_t>(done);
            length_ += done;
        }
    }

    std::mutex mutex_; // one line is copied whole, also when worker threads log at once
    int fd_ = -1;
    char* chunk_ = nullptr;
    size_t size_ = 0;    // of the chunk
    size_t used_ = 0;    // bytes of the chunk written; full: the next line maps the next chunk
    size_t checkAt_ = 0; // a copy into the chunk past this looks at the file first
    off_t length_ = 0;   // bytes written in all; chunks start there
    off_t checked_ = 0;  // the length when the file was last seen to hold everything
    off_t chunkEnd_ = 0; // where the file ends while it holds the chunk
    bool mapped_ = true; // false once a reservation failed or the file shrank
    bool reserved_ = false;
    std::string sinceCheck_; // the bytes written since the length checked_
};

enum class Target { none, file, standardOutput };

std::atomic<Target> target{Target::none};
LogFile logFile;

void toStandardOutput(const char* text, size_t n)
{
    std::fwrite(text, 1, n, stdout);
    std::fflush(stdout);
}

void put(const char* text, size_t n)
{
    switch (target.load(std::memory_order_acquire)) {
    case Target::none: return;
    case Target::file:
        // closed by another thread since the target was read: as after the close
        if (!logFile.append(text, n))
            toStandardOutput(text, n);
        return;
    case Target::standardOutput: toStandardOutput(text, n); return;
    }
}

// The file after its last byte that is not zero, looked for in the last chunk only: that is all the
// space a log reserves ahead.
void cutZeroRest(int fd)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return;
    const off_t size = st.st_size;
    const off_t floor = std::max<off_t>(0, size - static_cast<off_t>(kLargestChunk));
    char block[64 << 10];
    off_t end = size;
    while (end > floor) {
        const off_t from = std::max<off_t>(floor, end - static_cast<off_t>(sizeof block));
        const ssize_t got = ::pread(fd, block, static_cast<size_t>(end - from), from);
        if (got != end - from)
            return;
        const char* last =
            std::find_if(std::make_reverse_iterator(block + got), std::make_reverse_iterator(block), [](char c) {
                return c != 0;
            }).base();
        if (last != block) {
            end = from + (last - block);
            break;
        }
        end = from;
    }
    if (end < size)
        (void)::ftruncate(fd, end);
}

// The log of the last run, kept as <path>.1 without the zero bytes a crash may have left at its end.
void keepPrevious(const std::string& path)
{
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return;
    const std::string previous = path + ".1";
    if (::rename(path.c_str(), previous.c_str()) != 0)
        return;
    if (int fd = platform::openPrivateFile(previous, false); fd >= 0) {
        cutZeroRest(fd);
        ::close(fd);
    }
}

// Writes a format of plain conversions (%d, %s and %% with no flags, width, precision or length) as
// vsnprintf would, without its stream set-up, which is most of the cost of a short line: a parse logs a
// line or two for every reading. Answers the length, or -1 for any other conversion, a null string and a
// line longer than size, which are left to vsnprintf.
int formatPlain(char* out, size_t size, const char* format, va_list args)
{
    char* p = out;
    char* const end = out + size;
    for (const char* f = format; *f; ++f) {
        if (*f != '%' || f[1] == '%') {
            if (p == end)
                return -1;
            *p++ = *f;
            f += *f == '%';
            continue;
        }
        if (*++f == 'd') {
            auto [next, failed] = std::to_chars(p, end, va_arg(args, int));
            if (failed != std::errc())
                return -1;
            p = next;
        } else if (*f == 's') {
            const char* text = va_arg(args, const char*);
            if (!text)
                return -1;
            const size_t n = std::strlen(text);
            if (n > static_cast<size_t>(end - p))
                return -1;
            p = std::copy_n(text, n, p);
        } else {
            return -1;
        }
    }
    return static_cast<int>(p - out);
}

void putFormatted(const char* format, va_list args)
{
    char text[1024];
    va_list plain;
    va_copy(plain, args);
    const int length = formatPlain(text, sizeof text, format, plain);
    va_end(plain);
    if (length >= 0) {
        put(text, static_cast<size_t>(length));
        return;
    }
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n >= 0 && static_cast<size_t>(n) < sizeof text) {
        put(text, static_cast<size_t>(n));
    } else if (n > 0) {
        std::string longer(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(longer.data(), longer.size(), format, again);
        put(longer.data(), static_cast<size_t>(n));
    }
    va_end(again);
}

// The run time's standard date text, with English names whatever the locale.
std::string dateText()
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %d\n", days[t.tm_wday % 7], months[t.tm_mon % 12],
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
    return text;
}

} // namespace

int logOpen(const char* path)
{
    if (path) {
        logFile.close();
        keepPrevious(path);
        // the log lives in the private work folder: no symlink followed, readable by its owner only
        int fd = platform::openPrivateFile(path);
        if (fd >= 0)
            logFile.open(fd);
        target = fd >= 0 ? Target::file : Target::none;
    }
    if (target == Target::none)
        return 0;
    std::string name = platform::Paths::programFile();
    auto slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    TFileInfo info;
    logPrint("LogFile created: %sProgram: %s    Version: %s\n", dateText().c_str(), name.c_str(),
             info.getValue("FileVersion").c_str());
    return 1;
}

int logClose()
{
    if (!logFile.isOpen())
        return 0;
    int result = logFile.close("LogFile terminated");
    target = Target::standardOutput;
    return result;
}

void logPrint(const char* format, ...)
{
    if (target.load(std::memory_order_acquire) == Target::none)
        return;
    va_list args;
    va_start(args, format);
    putFormatted(format, args);
    va_end(args);
}

void logErrorText(const std::string& message, const std::string& path)
{
    logPrint("%s\n", message.c_str());
    throw Exception(message, path);
}

void logError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string message;
    strFormatV(message, format, args);
    va_end(args);
    logErrorText(message);
}

void logFileError(const std::string& path, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string message;
    strFormatV(message, format, args);
    va_end(args);
    logErrorText(message, path);
}

} // namespace ko
