#include "library/Kolog.h"

#include "library/Kofileinfo.h"
#include "library/Komath.h"
#include "platform/Paths.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace ko {

namespace {

std::atomic<FILE*> target{nullptr};
FILE* opened = nullptr; // the file logOpen opened; changed only before and after the worker threads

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
        if (opened) {
            std::fclose(opened);
            opened = nullptr;
        }
        // the log lives in the private work folder: no symlink followed, readable by its owner only
        int fd = platform::openPrivateFile(path);
        opened = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
        if (fd >= 0 && !opened)
            ::close(fd);
        target = opened;
    }
    FILE* out = target;
    if (!out)
        return 0;
    std::string name = platform::Paths::programFile();
    auto slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    TFileInfo info;
    std::fprintf(out, "LogFile created: %s", dateText().c_str());
    std::fprintf(out, "Program: %s    Version: %s\n", name.c_str(), info.getValue("FileVersion").c_str());
    std::fflush(out);
    return 1;
}

int logClose()
{
    if (!opened)
        return 0;
    std::fputs("LogFile terminated", opened);
    int result = std::fclose(opened);
    opened = nullptr;
    target = stdout;
    return result;
}

void logPrint(const char* format, ...)
{
    FILE* out = target;
    if (!out)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fflush(out);
}

void logErrorText(const std::string& message)
{
    if (FILE* out = target) {
        std::fprintf(out, "%s\n", message.c_str());
        std::fflush(out);
    }
    throw Exception(message);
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

} // namespace ko
