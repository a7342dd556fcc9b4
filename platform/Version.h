// The program's version table, in place of the version resource of the program file.
#pragma once

#include <map>
#include <string>

namespace ko::platform {

struct VersionTable {
    std::string translation;                   // language and code page, "040904E4"
    std::map<std::string, std::string> values; // "FileVersion" -> "2.4.1.0", ...
};

// The table built into the program; null when the program carries none.
const VersionTable* versionTable();

} // namespace ko::platform
