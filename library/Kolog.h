// The program's log file and the error helper that logs and raises.
#pragma once

#include "library/Kobase.h"
#include "library/Komath.h"

namespace ko {

constexpr int kMessageLimit = kFormatLimit;

// Opens (or, with null, keeps) the log target and writes the two header lines; 0 when there is no target.
int logOpen(const char* path);
// Writes "LogFile terminated" and closes a log that logOpen opened; 0 on success and when none is open.
int logClose();
// printf-style text to the log, flushed, no line end added.
void logPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// logError is declared in Kobase.h: formats at most kMessageLimit characters, logs them with a line end
// and raises ko::Exception with the same text.

// Logs a finished message with a line end and raises it (for texts that must not pass through a format).
[[noreturn]] void logErrorText(const std::string& message);

} // namespace ko
