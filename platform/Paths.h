// Where the program's files live, in place of the program folder and c:\temp\Verdolux.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ko::platform {

// Folders are returned without a trailing '/'.
class Paths {
public:
    // the running program's file (from /proc/self/exe) and its folder
    static std::string programFile();
    static std::string programDir();
    // config/protocols.xml, protocols/, Image/ beside the executable, else the installed share/verdolux
    // relative to it (../share/verdolux with the default install folders)
    static std::string resourceDir();
    // the protocol catalogue of the simulator's demo: demo/ beside the executable (the build folder), else
    // demo/ of the installed share/verdolux
    static std::string demoDir();
    // the private work folder $XDG_STATE_HOME/Verdolux (default ~/.local/state), created 0700; empty
    // when it cannot be used safely (a symlink, foreign-owned, group- or world-writable)
    static std::string workDir();
    // files the program writes beside its resources: $XDG_DATA_HOME/Verdolux (default ~/.local/share),
    // created and checked as the work folder
    static std::string dataDir();
    // the settings file $XDG_CONFIG_HOME/Halvorn/Verdolux.ini (default ~/.config)
    static std::string settingsFile();
};

// Opens a file of the work folder for writing (and reading, so that it can be mapped): O_NOFOLLOW, mode
// 0600, truncated unless told otherwise. Anything there but a regular file (a fifo, a device, a folder)
// is left alone and refused without blocking, errno EINVAL. -1 on failure.
int openPrivateFile(const std::string& path, bool truncate = true);

// Holds an exclusive lock on the regular file at path (opened as openPrivateFile opens it, not
// truncated) for as long as the answered descriptor stays open; the system drops it when
// the process ends, however it ends. -1 when another open of the file holds it (errno EWOULDBLOCK) or the
// file cannot be used.
int lockPrivateFile(const std::string& path);

// Creates the folder and its missing parents with mode 0700; true when it exists as a folder afterwards.
bool makeFolders(const std::string& path);

// writeFileAtomic (below) in pieces: every write goes, checked, to the temporary file beside path, and
// commit syncs it and renames it over the target, with the permissions writeFileAtomic gives. After the
// first failure nothing more is written, the temporary file is gone, the old file is left as it was and
// error() names the file and the reason; a file not committed is removed with the object.
class AtomicFile {
public:
    explicit AtomicFile(const std::string& path, int newMode = 0666);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // false once anything failed
    bool write(std::string_view bytes);
    // where the next write goes, from the start of the file
    bool seek(std::int64_t offset);
    // the file in place of the target; false, with the old file kept, when that failed
    bool commit();
    const std::string& error() const { return error_; }
    // Gives up for the reason code (an errno value), as a failed write would; false.
    bool fail(int code);

private:
    std::string path_, temporary_, error_;
    int fd_ = -1;
};

// Replaces the file at path with bytes: writes a temporary file in the same folder, checks every write,
// syncs it and renames it over the target. A new file gets mode 0666 less the umask, or newMode when
// given; a replaced regular file keeps its permissions, a replaced link or other entry gives 0600. On failure the
// temporary file is removed, the old file is left as it was, the reason is put into error (when not null) and the
// answer is false.
bool writeFileAtomic(const std::string& path, std::string_view bytes, std::string* error, int newMode = 0666);

} // namespace ko::platform
