// The program's log file and the error helper that logs and raises.
#pragma once

#include "library/Kobase.h"
#include "library/Komath.h"

namespace ko {

constexpr int kMessageLimit = kFormatLimit;

// Opens (or, with null, keeps) the log target and writes the two header lines; 0 when there is no target.
// A log already at path is kept as <path>.1, cut after its last line. Until logClose the file may end in
// zero bytes past the last line: space is reserved ahead.
int logOpen(const char* path);
// Writes "LogFile terminated", cuts the file to its length and closes a log that logOpen opened; 0 on
// success and when none is open. Later text goes to the standard output, also a line that another thread
// logs while the log closes.
int logClose();
// printf-style text to the log, in the file when the call returns (a kill loses none of it), no line
// end added.
void logPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// logError is declared in Kobase.h: formats at most kMessageLimit characters, logs them with a line end
// and raises ko::Exception with the same text.

// Logs a finished message with a line end and raises it (for texts that must not pass through a format);
// path: the file the message names, if any (ko::Exception::path).
[[noreturn]] void logErrorText(const std::string& message, const std::string& path = {});

} // namespace ko
