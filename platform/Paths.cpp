#include "platform/Paths.h"

#include <climits>
#include <unistd.h>

namespace ko::platform {

std::string Paths::programFile()
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

} // namespace ko::platform
