/*
 * Provides byte streams over a C file, over a platform::AtomicFile that is finished by commit, and
 * over a growing memory buffer. The operators and formatted output work on any of them through
 * read and write alone: ints and floating-point numbers go out little-endian, strings with a
 * closing zero byte. A stored object is its class name followed by what its own write puts out;
 * loadObject reads the name, creates the object from it and lets the object read the rest.
 */
#include "library/Kostream.h"

#include "library/Kobytes.h"
#include "library/Kofactory.h"
#include "library/Kolog.h"
#include "library/Komath.h"
#include "platform/Paths.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ko {

namespace {

// Bit of flags_ that says data came from malloc and belongs to the stream, which may then realloc
// or free it.
constexpr int kOwned = 2;
constexpr int kGrowStep = 65535;
// Bounds the reading of a class name when the stream holds no zero byte.
constexpr std::size_t kClassNameLimit = 255;

// Negative values, such as the -1 of a failed ftell, become 0; values past INT_MAX become INT_MAX.
int clampToInt(std::int64_t n) { return static_cast<int>(std::clamp<std::int64_t>(n, 0, INT_MAX)); }

// The open(2) access flags of an fopen mode, without O_TRUNC: "r" reads, "w" creates, "a" creates and
// appends, '+' also the other direction.
int openFlags(const char* mode)
{
    // Searched in the whole mode text, so "r+b" and "rb+" both count.
    const bool both = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'w': return (both ? O_RDWR : O_WRONLY) | O_CREAT;
    case 'a': return (both ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return both ? O_RDWR : O_RDONLY;
    }
}

} // namespace

// ---- TFStream

TFStream::TFStream() = default;

TFStream::TFStream(const char* path, const char* mode) { open(path, mode); }

TFStream::TFStream(const std::string& path, const char* mode) { open(path.c_str(), mode); }

TFStream::~TFStream() { close(); }

void TFStream::open(const char* path, const char* mode)
{
    close();
    // Opened without blocking and checked on the descriptor, so that a fifo or a device put in the file's
    // place cannot hold the caller; a file opened for writing is emptied only once it is known to be one.
    // Linux has no text mode: every file is binary whatever the mode text says.
    int fd = ::open(path, openFlags(mode) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    struct stat info {};
    // O_NONBLOCK served the open alone and is taken off here; the other status flags, O_APPEND
    // among them, are read first and kept.
    bool ok = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 &&
              (mode[0] != 'w' || ::ftruncate(fd, 0) == 0);
    if (ok)
        file_ = ::fdopen(fd, mode);
    // Reached after a failed check and after a failed fdopen; in both cases the descriptor has no
    // FILE that would close it.
    if (!file_) {
        if (fd >= 0)
            ::close(fd);
        logFileError(path, "TFStream::open -> Cannot open file '%s'", path);
    }
}

// fclose writes out what is still buffered, so a full disk may show only in this result. The
// destructor drops it: a writer that must know calls close itself. The pointer is cleared even on
// failure, as the FILE is gone either way.
bool TFStream::close()
{
    if (!file_)
        return true;
    int result = std::fclose(file_);
    file_ = nullptr;
    return result == 0;
}

int TFStream::write(const void* data, int count)
{
    if (!file_ || count <= 0)
        return 0;
    return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(count), file_));
}

int TFStream::read(void* data, int count)
{
    if (!file_ || count <= 0)
        return 0;
    return static_cast<int>(std::fread(data, 1, static_cast<std::size_t>(count), file_));
}

// Origin 0 counts from the start, 1 from the current position, 2 from the end; another origin
// moves nothing. A failed seek shows only in the returned position.
int TFStream::seek(int offset, int origin)
{
    if (!file_)
        return 0;
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin >= 0 && origin <= 2)
        std::fseek(file_, offset, whence[origin]);
    return position();
}

int TFStream::size()
{
    if (!file_)
        return 0;
    long here = std::ftell(file_);
    std::fseek(file_, 0, SEEK_END);
    long end = std::ftell(file_);
    std::fseek(file_, here, SEEK_SET);
    return clampToInt(end);
}

int TFStream::position() { return file_ ? clampToInt(std::ftell(file_)) : 0; }

// Looks one byte ahead and puts it back, so it is true as soon as the last byte has been read,
// where feof would wait for a read to fail. A read error also counts as the end.
bool TFStream::eof()
{
    if (!file_)
        return true;
    int c = std::fgetc(file_);
    if (c == EOF)
        return true;
    std::ungetc(c, file_);
    return false;
}

// ---- TAtomicFStream

namespace {

constexpr std::size_t kWriteBuffer = 1 << 16;

} // namespace

TAtomicFStream::TAtomicFStream(const std::string& path, int newMode)
    : file_(std::make_unique<platform::AtomicFile>(path, newMode))
{
    buffer_.reserve(kWriteBuffer);
}

// Does not flush: bytes still in buffer_ are lost unless commit was called.
TAtomicFStream::~TAtomicFStream() = default;

// The buffer is emptied even when the write fails, so the same bytes are not offered twice.
bool TAtomicFStream::flush()
{
    const bool written = file_->write(buffer_);
    buffer_.clear();
    return written;
}

// Once file_ holds an error text, further writes return 0. When the flush at the end fails, 0 is
// returned although the position has already moved.
int TAtomicFStream::write(const void* data, int count)
{
    if (count <= 0 || !file_->error().empty())
        return 0;
    // positions are ints: a file that would pass the largest is not written cut
    if (position_ + count > INT_MAX) {
        file_->fail(EFBIG);
        return 0;
    }
    buffer_.append(static_cast<const char*>(data), static_cast<std::size_t>(count));
    position_ += count;
    // Overwriting earlier bytes does not shorten the file: after 100 bytes, a seek to 0 and a
    // write of 4, position_ is 4 and end_ stays 100.
    end_ = std::max(end_, position_);
    if (buffer_.size() >= kWriteBuffer && !flush())
        return 0;
    return count;
}

int TAtomicFStream::seek(int offset, int origin)
{
    if (origin < 0 || origin > 2)
        return position();
    const std::int64_t base = origin == 1 ? position_ : origin == 2 ? end_ : 0;
    const std::int64_t target = std::max<std::int64_t>(base + offset, 0);
    // Buffered bytes belong at the old position, so they must be flushed before file_ moves. A
    // seek to the current position skips both, and a failure leaves position_ unchanged.
    if (target > INT_MAX)
        file_->fail(EFBIG);
    else if (target != position_ && flush() && file_->seek(target))
        position_ = target;
    return position();
}

int TAtomicFStream::size() { return clampToInt(end_); }

int TAtomicFStream::position() { return clampToInt(position_); }

// If the last buffered bytes cannot be written, file_ is not committed.
bool TAtomicFStream::commit() { return flush() && file_->commit(); }

const std::string& TAtomicFStream::error() const { return file_->error(); }

// ---- TMStream

TMStream::TMStream() = default;

// The stream counts as already filled with size bytes, whose content is not set. At least one byte
// is requested because malloc(0) may return null; if malloc fails, the capacity is not set to
// size.
TMStream::TMStream(int size)
{
    size = std::max(size, 0);
    data = static_cast<char*>(std::malloc(static_cast<std::size_t>(std::max(size, 1))));
    if (data)
        capacity_ = size_ = size;
}

TMStream::TMStream(void* buffer, int size, int flags) { attach(buffer, size, flags); }

TMStream::~TMStream() { clear(); }

// Writes all of count or nothing. source must not point into this stream's own buffer, which
// growing may move.
int TMStream::write(const void* source, int count)
{
    if (count <= 0)
        return 0;
    std::int64_t end = static_cast<std::int64_t>(position_) + count;
    if (end > INT_MAX)
        return 0;
    if (end > capacity_) {
        // The step keeps a run of small writes from reallocating each time: 10 bytes at position
        // 95 of capacity 100 need 105, but the buffer grows to 10 + 100 + 65535 = 65645.
        grow(clampToInt(std::max<std::int64_t>(end, static_cast<std::int64_t>(count) + capacity_ + kGrowStep)));
        // grow reports failure only by leaving capacity_ as it was.
        if (end > capacity_)
            return 0;
    }
    std::memcpy(data + position_, source, static_cast<std::size_t>(count));
    position_ = static_cast<int>(end);
    size_ = std::max(size_, position_);
    return count;
}

int TMStream::read(void* target, int count)
{
    if (count <= 0 || position_ >= size_)
        return 0;
    int n = std::min(count, size_ - position_);
    std::memcpy(target, data + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

// Going past the end lengthens the content at once, without a write: with size 10, a seek to 20
// sets bytes 10 to 19 to zero and the size to 20. Targets before the start become 0.
int TMStream::seek(int offset, int origin)
{
    if (origin < 0 || origin > 2)
        return position_;
    std::int64_t base = origin == 1 ? position_ : origin == 2 ? size_ : 0;
    int target = clampToInt(base + offset);
    if (target > size_) {
        if (static_cast<std::int64_t>(size_) + target > capacity_)
            grow(clampToInt(std::max<std::int64_t>(target, static_cast<std::int64_t>(size_) + capacity_ + kGrowStep)));
        if (target > capacity_)
            return position_; // the buffer could not be grown
        // Needed although grow clears new memory: setSize may have left old bytes past size_.
        std::memset(data + size_, 0, static_cast<std::size_t>(target - size_));
        size_ = target;
    }
    position_ = target;
    return position_;
}

// Moves only the end mark, without allocating or clearing. position_ may then lie past the end,
// where read returns 0.
void TMStream::setSize(int n)
{
    if (n >= 0 && n < capacity_)
        size_ = n;
}

void TMStream::grow(int n)
{
    if (size_ >= n)
        return;
    char* buffer;
    // After clear, data is null with the owned bit set; realloc of null then acts as malloc.
    if (flags_ & kOwned) {
        buffer = static_cast<char*>(std::realloc(data, static_cast<std::size_t>(n)));
    } else {
        // a borrowed buffer is left to its owner: the content moves to a buffer of our own
        buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(n)));
        if (buffer && size_ > 0)
            std::memcpy(buffer, data, static_cast<std::size_t>(size_));
    }
    // A failed realloc leaves the old block valid, so the stream keeps its content.
    if (!buffer)
        return;
    data = buffer;
    flags_ |= kOwned;
    capacity_ = n;
    std::memset(data + size_, 0, static_cast<std::size_t>(n - size_));
}

void TMStream::clear()
{
    if (flags_ & kOwned)
        std::free(data);
    data = nullptr;
    capacity_ = size_ = position_ = 0;
    // 3 contains kOwned, so the next buffer grow makes is treated as the stream's own.
    flags_ = 3;
}

// Attaching the buffer already held does not free it first, so its size or flags can be changed
// this way. With kOwned in flags the stream takes the buffer over, which must then come from
// malloc.
void TMStream::attach(void* buffer, int size, int flags)
{
    if (buffer != data)
        clear();
    data = static_cast<char*>(buffer);
    capacity_ = size_ = buffer ? std::max(size, 0) : 0;
    position_ = 0;
    flags_ = flags;
}

// ---- operators

namespace {

// N comes from the array, so size and request cannot differ. On a short read the operators below
// leave their value unchanged, though the bytes read are consumed.
template <std::size_t N> bool readBytes(TStream& s, unsigned char (&bytes)[N])
{
    return s.read(bytes, static_cast<int>(N)) == static_cast<int>(N);
}

// Shifting makes the order independent of the machine: 0x01020304 goes out as 04 03 02 01. count
// is at most 8.
void writeLittleEndian(TStream& s, std::uint64_t v, int count)
{
    unsigned char bytes[8];
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(v >> (8 * i));
    s.write(bytes, count);
}

} // namespace

TStream& operator>>(TStream& s, char& v)
{
    s.read(&v, 1);
    return s;
}

TStream& operator>>(TStream& s, unsigned char& v)
{
    s.read(&v, 1);
    return s;
}

TStream& operator>>(TStream& s, int& v)
{
    unsigned char b[4];
    if (readBytes(s, b))
        v = TByteReader(b).i32le();
    return s;
}

TStream& operator>>(TStream& s, float& v)
{
    unsigned char b[4];
    if (readBytes(s, b))
        v = TByteReader(b).f32le();
    return s;
}

TStream& operator>>(TStream& s, double& v)
{
    unsigned char b[8];
    if (readBytes(s, b))
        v = TByteReader(b).f64le();
    return s;
}

// The end of the stream ends the text just as a zero byte does, so a missing terminator is not
// reported.
TStream& operator>>(TStream& s, std::string& v)
{
    v.clear();
    char c;
    while (s.read(&c, 1) == 1 && c != '\0')
        v += c;
    return s;
}

TStream& operator<<(TStream& s, char v)
{
    s.write(&v, 1);
    return s;
}

TStream& operator<<(TStream& s, unsigned char v)
{
    s.write(&v, 1);
    return s;
}

TStream& operator<<(TStream& s, int v)
{
    writeLittleEndian(s, static_cast<std::uint32_t>(v), 4);
    return s;
}

TStream& operator<<(TStream& s, float v)
{
    writeLittleEndian(s, std::bit_cast<std::uint32_t>(v), 4);
    return s;
}

TStream& operator<<(TStream& s, double v)
{
    writeLittleEndian(s, std::bit_cast<std::uint64_t>(v), 8);
    return s;
}

// "ab" takes three bytes. A zero byte inside the text is written too, and reading stops at it.
TStream& operator<<(TStream& s, const std::string& v)
{
    // the zero byte that ends the text on reading is written with it
    s.write(v.c_str(), static_cast<int>(std::min<std::size_t>(v.size() + 1, INT_MAX)));
    return s;
}

TStream& operator<<(TStream& s, const char* v) { return s << std::string(v ? v : ""); }

TStream& writeChar(TStream& s, char v) { return s << v; }

void writeFormatV(TStream& s, const char* format, va_list args)
{
    // a lone '%' that ends the format is copied as it is (the C library refuses the whole format)
    std::size_t length = std::strlen(format);
    std::size_t percents = 0;
    // Pairs of '%' are escaped percent signs, so only an odd count leaves a lone one: "50%" has
    // it, "50%%" does not.
    while (percents < length && format[length - 1 - percents] == '%')
        ++percents;
    if (percents % 2 == 1) {
        // The head ends in an even number of percents, so the recursion goes one level deep.
        std::string head(format, length - 1);
        writeFormatV(s, head.c_str(), args);
        s.write("%", 1);
        return;
    }
    // The measuring call uses up its va_list, and args is still needed for the real one.
    va_list measure;
    va_copy(measure, args);
    int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n <= 0)
        return;
    // The extra byte takes vsnprintf's terminating zero, which does not go to the stream, unlike
    // with operator<<.
    std::vector<char> text(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    s.write(text.data(), n);
}

void writeFormat(TStream& s, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    writeFormatV(s, format, args);
    va_end(args);
}

// ---- object files

void writeClassName(TStream& stream, TBase& object) { stream << object.className(); }

std::string readClassName(TStream& stream)
{
    std::string name;
    char c;
    while (name.size() < kClassNameLimit && stream.read(&c, 1) == 1 && c != '\0')
        name += c;
    return name;
}

TBase* TStream::loadObject(TStream& stream)
{
    // The Ref holds the object while it reads, so an exception from read releases it; detach then
    // hands it to the caller. An object that is not TStorable is returned as created.
    Ref<TBase> object(createObject(readClassName(stream).c_str()));
    if (object->is<TStorable>())
        object->as<TStorable>()->read(stream);
    return object.detach();
}

void TStorable::saveTo(const char* path)
{
    // If write raises, the stream is destroyed without a commit.
    TAtomicFStream file(path);
    writeClassName(file, *this);
    write(file);
    if (!file.commit())
        logFileError(path, "TStorable::saveTo -> Cannot write file '%s'", path);
}

void saveTo(TStorable& object, const char* path) { object.saveTo(path); }

} // namespace ko
