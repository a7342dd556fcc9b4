// Where the program's files live, in place of the program folder and c:\temp\Verdolux.
#pragma once

#include <string>

namespace ko::platform {

class Paths {
public:
    // the running program's file (from /proc/self/exe) and its folder
    static std::string programFile();
    static std::string programDir();
    // config/protocols.xml, protocols/, Image/ beside the executable, else ../share/verdolux
    static std::string resourceDir();
    // the private work folder $XDG_STATE_HOME/Verdolux (default ~/.local/state), created 0700; empty
    // when it cannot be used safely (a symlink, foreign-owned, group- or world-writable)
    static std::string workDir();
    // files the program writes beside its resources: $XDG_DATA_HOME/Verdolux (default ~/.local/share)
    static std::string dataDir();
    // the settings file $XDG_CONFIG_HOME/Halvorn/Verdolux.ini (default ~/.config)
    static std::string settingsFile();
};

// Opens a file of the work folder for writing: O_NOFOLLOW, mode 0600, truncated. -1 on failure.
int openPrivateFile(const std::string& path);

} // namespace ko::platform
