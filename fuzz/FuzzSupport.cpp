/*
 * Sets up a temporary work folder that is removed at exit, and plays the fuzz input back as a
 * stream or a serial line. On the line, write() decides when the answer starts, waiting() tells
 * how much is left, and read() hands it out from a position that only moves forward.
 */
#include "FuzzSupport.h"

#include "device/Kovldevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vlfuzz {

namespace {

std::string folder;

void removeFolder()
{
    // With an error code, a failed removal does not throw during exit.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace

std::string useTemporaryWorkFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the X's in place, so it needs a writable string.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vlfuzz.XXXXXX";
    if (char* dir = ::mkdtemp(pattern.data())) {
        folder = dir;
        ::setenv("XDG_STATE_HOME", dir, 1);
        std::atexit(removeFolder);
    }
    return folder;
}

void fill(ko::TMStream& stream, const std::uint8_t* data, std::size_t size)
{
    stream.write(data, static_cast<int>(size));
    stream.seek(0, 0);
}

void noDeviceWaits()
{
    verdolux::deviceTimings = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, std::nullopt}; // the text answers wait commTimeOut
    verdolux::commTimeOut = 1;
}

// The bytes are not copied and must outlive the line.
AnswerLine::AnswerLine(const std::uint8_t* data, std::size_t size, std::string after)
    : data_(data), size_(size), after_(std::move(after)), sending_(after_.empty())
{
}

int AnswerLine::open(const std::string&)
{
    open_ = true;
    return 0;
}

int AnswerLine::read(void* buffer, int count, int, int)
{
    if (!open_) {
        errno = EBADF;
        return -1;
    }
    // Ten input bytes read four at a time give 4, 4, 2 and then 0.
    const int n = std::min(count, waiting());
    std::memcpy(buffer, data_ + next_, std::size_t(n));
    next_ += std::size_t(n);
    return n;
}

int AnswerLine::write(const void* data, int count, int)
{
    if (!open_) {
        errno = EBADF;
        return -1;
    }
    // The length test keeps memcmp inside the written data; a prefix split over two writes does
    // not match.
    if (!sending_ && std::size_t(count) >= after_.size())
        sending_ = std::memcmp(data, after_.data(), after_.size()) == 0;
    return count;
}

int AnswerLine::waiting()
{
    if (!open_)
        return -1;
    // The cap keeps the count within an int.
    return sending_ ? int(std::min<std::size_t>(size_ - next_, 1 << 30)) : 0;
}

const std::vector<unsigned char> kQyProgram = {3, 10, 5, 1, 2, 12, 0, 10, 2, 13, 1, 2, 0, 100, 0, 50, 3, 4, 255};
// kRunPoints takes one byte here, so a value above 255 would not compile.
const std::vector<unsigned char> kRunProgram = {3, 1, 12, 0, 10, 1, 13, 0, 0, 0, 10, 0, kRunPoints, 0, 0};

} // namespace vlfuzz
