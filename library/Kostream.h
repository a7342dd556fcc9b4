// Byte streams over files and memory, the fixed binary layout of the stream operators, and object files.
#pragma once

#include "library/Kobase.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace ko::platform {
class AtomicFile;
}

namespace ko {

class TStream : public virtual TBase {
public:
    virtual int write(const void* data, int count) = 0;
    virtual int read(void* data, int count) = 0;
    virtual int seek(int offset, int origin) = 0; // origin 0 start, 1 current, 2 end
    virtual int size() = 0;
    virtual int position() = 0;
    virtual bool eof() = 0;
    ~TStream() override = default;

    static TBase* loadObject(TStream& stream);
};

class TFStream : public TStream {
public:
    TFStream();
    TFStream(const char* path, const char* mode);
    TFStream(const std::string& path, const char* mode);
    TFStream(const TFStream&) = delete;
    TFStream& operator=(const TFStream&) = delete;
    ~TFStream() override;

    // Opens a regular file with an fopen mode; anything else is refused without waiting on it, with
    // "TFStream::open -> Cannot open file '%s'".
    void open(const char* path, const char* mode);
    // Closes the file; false when buffered data could not be written.
    bool close();
    bool isOpen() const { return file_ != nullptr; }

    int write(const void* data, int count) override;
    int read(void* data, int count) override;
    int seek(int offset, int origin) override;
    int size() override;
    int position() override;
    bool eof() override;

private:
    FILE* file_ = nullptr;
};

// A file written for the user: the bytes go, buffered, to a temporary file beside the target, and commit
// puts that file in the target's place. Before commit the target is untouched; a stream destroyed
// without it leaves the old file as it was. Writes after a failure write nothing; reads give nothing.
class TAtomicFStream : public TStream {
public:
    // newMode: the permissions of a new file, less the umask
    explicit TAtomicFStream(const std::string& path, int newMode = 0666);
    TAtomicFStream(const TAtomicFStream&) = delete;
    TAtomicFStream& operator=(const TAtomicFStream&) = delete;
    ~TAtomicFStream() override;

    // count, or 0 once anything failed; a write past the largest int position fails the stream
    int write(const void* data, int count) override;
    int read(void*, int) override { return 0; }
    // Positions beyond the end are allowed: the gap holds zeros unless written later. One past the
    // largest int fails the stream.
    int seek(int offset, int origin) override;
    int size() override;
    int position() override;
    bool eof() override { return true; }

    // Every byte in the target's place; false, with the old file intact and the reason in error(), when
    // a write or the replacement failed.
    bool commit();
    // "Cannot write file '<path>': <reason>", empty while all went well
    const std::string& error() const;

private:
    bool flush();

    std::unique_ptr<platform::AtomicFile> file_;
    std::string buffer_;        // the bytes before position_ not yet in the file
    std::int64_t position_ = 0; // where the next byte goes
    std::int64_t end_ = 0;      // the size written so far
};

class TMStream : public TStream {
public:
    TMStream(); // empty, owning
    explicit TMStream(int size);
    TMStream(void* buffer, int size, int flags);
    TMStream(const TMStream&) = delete;
    TMStream& operator=(const TMStream&) = delete;
    ~TMStream() override;

    int write(const void* data, int count) override;
    int read(void* data, int count) override;
    int seek(int offset, int origin) override;
    int size() override { return size_; }
    int position() override { return position_; }
    bool eof() override { return position_ >= size_; }

    void setSize(int n);
    void grow(int n);
    void clear();
    void attach(void* buffer, int size, int flags);
    int capacity() const { return capacity_; }

    char* data = nullptr; // public: a download may fill the buffer directly

private:
    int capacity_ = 0;
    int size_ = 0;
    int position_ = 0;
    int flags_ = 3; // the bit of value 2: the stream owns the buffer (malloc'd) and frees it
};

// Fixed layout: char 1 byte, int and float 4 bytes little-endian, double 8 bytes little-endian,
// strings as their bytes and one zero byte. Reads that come short leave the variable unchanged.
TStream& operator>>(TStream& s, char& v);
TStream& operator>>(TStream& s, unsigned char& v);
TStream& operator>>(TStream& s, int& v);
TStream& operator>>(TStream& s, float& v);
TStream& operator>>(TStream& s, double& v);
TStream& operator>>(TStream& s, std::string& v);
TStream& operator<<(TStream& s, char v);
TStream& operator<<(TStream& s, unsigned char v);
TStream& operator<<(TStream& s, int v);
TStream& operator<<(TStream& s, float v);
TStream& operator<<(TStream& s, double v);
TStream& operator<<(TStream& s, const std::string& v);
TStream& operator<<(TStream& s, const char* v);

TStream& writeChar(TStream& s, char v);

// printf-style text of any length, written without a terminating zero.
void writeFormat(TStream& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void writeFormatV(TStream& s, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

class TStorable : public virtual TBase {
public:
    virtual void write(TStream& stream) = 0;
    virtual void read(TStream& stream) = 0;
    ~TStorable() override = default;

    // Writes the object file atomically: a failure leaves an existing file intact and raises.
    void saveTo(const char* path);
};

void saveTo(TStorable& object, const char* path);
void writeClassName(TStream& stream, TBase& object);
std::string readClassName(TStream& stream);

} // namespace ko
