#include "platform/Paths.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ko::platform {

namespace {

std::string folderOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool exists(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string homeDir()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are ignored), else the
// default below the home folder.
std::string xdgFolder(const char* variable, const char* fallback)
{
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    std::string home = homeDir();
    return home.empty() ? std::string() : home + "/" + fallback;
}

// The folder below base, created 0700; empty when it is not a real folder of ours that only we can write.
std::string privateFolder(const std::string& base)
{
    if (base.empty())
        return {};
    std::string path = base + "/Verdolux";
    if (!makeFolders(path))
        return {};
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return path;
}

std::string errorText(int code) { return std::generic_category().message(code); }

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The mode of the file that takes the place of path: a regular file's own; 0600 for a link or anything
// else, whose target's mode says nothing about who may read the new file; -1 when nothing is there
// (the new file keeps the mode it was created with).
int replacementMode(const std::string& path)
{
    struct stat old = {};
    if (::lstat(path.c_str(), &old) != 0)
        return -1;
    return S_ISREG(old.st_mode) ? static_cast<int>(old.st_mode & 0777) : 0600;
}

// A new file with a name no one else uses, in folder; -1 with errno set when none can be made.
int createTemporary(const std::string& folder, int mode, std::string& name)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "/.vl" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000) + ".tmp";
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Closes fd and answers -1 with errno set to code.
int refuse(int fd, int code)
{
    ::close(fd);
    errno = code;
    return -1;
}

// The regular file at path opened for reading and writing, created 0600 when missing; O_NONBLOCK so
// that a fifo put there cannot stall the open, refused after it (and so before any write) by fstat.
int openRegular(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return refuse(fd, errno);
    if (!S_ISREG(st.st_mode))
        return refuse(fd, EINVAL);
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        return refuse(fd, errno);
    return fd;
}

// VL_RESOURCE_FOLDER (cmake/Install.cmake): the installed resources seen from the installed program
std::string installedResources(const std::string& programDir)
{
    return std::filesystem::path(programDir + "/" VL_RESOURCE_FOLDER).lexically_normal().string();
}

} // namespace

std::string Paths::programFile()
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string Paths::programDir()
{
    std::string file = programFile();
    return file.empty() ? std::string() : folderOf(file);
}

std::string Paths::resourceDir()
{
    std::string dir = programDir();
    if (dir.empty())
        return {};
    if (exists(dir + "/config/protocols.xml") || exists(dir + "/protocols") || exists(dir + "/Image"))
        return dir;
    return installedResources(dir);
}

std::string Paths::demoDir()
{
    std::string dir = programDir();
    if (dir.empty())
        return {};
    return exists(dir + "/demo") ? dir + "/demo" : installedResources(dir) + "/demo";
}

std::string Paths::workDir() { return privateFolder(xdgFolder("XDG_STATE_HOME", ".local/state")); }

std::string Paths::dataDir() { return privateFolder(xdgFolder("XDG_DATA_HOME", ".local/share")); }

std::string Paths::settingsFile()
{
    std::string base = xdgFolder("XDG_CONFIG_HOME", ".config");
    return base.empty() ? std::string() : base + "/Halvorn/Verdolux.ini";
}

int openPrivateFile(const std::string& path, bool truncate)
{
    int fd = openRegular(path);
    return fd >= 0 && truncate && ::ftruncate(fd, 0) != 0 ? refuse(fd, errno) : fd;
}

int lockPrivateFile(const std::string& path)
{
    int fd = openPrivateFile(path, false);
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? refuse(fd, errno) : fd;
}

bool makeFolders(const std::string& path)
{
    if (path.empty())
        return false;
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string part = path.substr(0, end);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (end == std::string::npos)
            break;
    }
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

AtomicFile::AtomicFile(const std::string& path, int newMode) : path_(path)
{
    fd_ = createTemporary(folderOf(path), newMode, temporary_);
    if (fd_ < 0) {
        fail(errno);
        return;
    }
    if (int mode = replacementMode(path); mode >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode)) != 0)
        fail(errno);
}

AtomicFile::~AtomicFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.c_str());
    }
}

bool AtomicFile::fail(int code)
{
    if (error_.empty())
        error_ = "Cannot write file '" + path_ + "': " + errorText(code);
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.c_str());
        fd_ = -1;
    }
    return false;
}

bool AtomicFile::write(std::string_view bytes)
{
    if (fd_ < 0)
        return false;
    return writeAll(fd_, bytes) || fail(errno);
}

bool AtomicFile::seek(std::int64_t offset)
{
    if (fd_ < 0)
        return false;
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0 || fail(errno);
}

bool AtomicFile::commit()
{
    if (fd_ < 0)
        return false;
    if (::fsync(fd_) != 0)
        return fail(errno);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 || ::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary_.c_str());
        return fail(code);
    }
    // the rename itself reaches the disk with the folder
    if (int dir = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool writeFileAtomic(const std::string& path, std::string_view bytes, std::string* error, int newMode)
{
    AtomicFile file(path, newMode);
    if (file.write(bytes) && file.commit())
        return true;
    if (error)
        *error = file.error();
    return false;
}

} // namespace ko::platform
