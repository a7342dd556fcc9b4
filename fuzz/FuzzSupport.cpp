#include "fuzz/FuzzSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vlfuzz {

namespace {

std::string folder;

void removeFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace

void useTemporaryWorkFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vlfuzz.XXXXXX";
    if (char* dir = ::mkdtemp(pattern.data())) {
        folder = dir;
        ::setenv("XDG_STATE_HOME", dir, 1);
        std::atexit(removeFolder);
    }
}

void fill(ko::TMStream& stream, const std::uint8_t* data, std::size_t size)
{
    stream.write(data, static_cast<int>(size));
    stream.seek(0, 0);
}

} // namespace vlfuzz
