/*
 * Finds the folders to search for a card from two sources: the mount table and a list of extra
 * roots given as a setting. The constructor only stores its inputs and fills in the default media
 * folders; listRoots reads the mount table afresh at each call, so a card mounted later shows up
 * in the next one. Mount points pass a file system type test and a location test, then both groups
 * go through the same usability check.
 */
#include "platform/Volumes.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ko::platform {

namespace {

constexpr std::streamsize kMaxMountInfo = 4 << 20;

// "\040" and the other octal escapes of mountinfo paths
std::string unescape(const std::string& field)
{
    std::string out;
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (size_t i = 0; i < field.size(); ++i) {
        // Exactly three octal digits must follow the backslash, else it is copied as it stands.
        // "\040" gives 0*64 + 4*8 + 0 = 32, a blank.
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

std::string userName()
{
    if (const char* user = std::getenv("USER"); user && *user)
        return user;
    // the reentrant form: a device job may ask while the GUI thread does
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd* found = nullptr;
    // A user without an entry gives 0 with found still null, so both are tested. pw_name points
    // into buffer and is copied into the result before buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return {};
}

bool below(const std::string& path, const std::string& folder)
{
    // The '/' test keeps "/media/anna/x" from counting as below "/media/ann"; the folder itself
    // does not count either.
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

} // namespace

std::vector<MountPoint> parseMountInfo(const std::string& text)
{
    std::vector<MountPoint> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string word; fields >> word;)
            f.push_back(word);
        // id, parent, device, root, mount point, options, optional fields, "-", type, source, options
        auto dash = std::find(f.begin() + std::min<long>(6, long(f.size())), f.end(), "-");
        // The number of optional fields varies, so the type is found from the "-", searched from
        // the seventh field on. In "36 25 8:1 / /media/GPS rw - vfat /dev/sdb1 rw" it is f[6] and
        // the type f[7].
        if (f.size() < 6 || dash == f.end() || dash + 1 == f.end())
            continue;
        // Decoded only after the split, since a decoded blank would break the path into two words.
        out.push_back({unescape(f[4]), *(dash + 1)});
    }
    return out;
}

bool isStorageType(const std::string& type)
{
    static const std::set<std::string> notStorage = {// pseudo and memory file systems
                                                     "proc", "sysfs", "tmpfs", "devtmpfs", "ramfs", "devpts", "overlay",
                                                     "squashfs", "cgroup", "cgroup2", "securityfs", "debugfs",
                                                     "tracefs", "configfs", "autofs", "mqueue", "hugetlbfs", "pstore",
                                                     "bpf", "binfmt_misc", "fusectl", "efivarfs", "nsfs", "rpc_pipefs",
                                                     // network file systems
                                                     "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "9p", "afs",
                                                     "ceph", "glusterfs", "davfs", "coda", "lustre", "orangefs"};
    // Types not named here, such as vfat, pass as storage.
    if (type.empty() || notStorage.count(type))
        return false;
    // a FUSE file system reads a local device only when it is mounted on one
    return type.compare(0, 4, "fuse") != 0 || type == "fuseblk";
}

bool isUsableRoot(const std::string& path)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // This also refuses sticky folders open to everyone, such as /tmp.
    if (info.st_mode & S_IWOTH)
        return false;
    if (info.st_uid != ::getuid() && info.st_uid != 0)
        return false;
    // Listing the names needs read permission, reaching the entries needs search permission.
    return ::access(path.c_str(), R_OK | X_OK) == 0;
}

Volumes::Volumes(std::string listedRoots, std::string mountInfo, std::vector<std::string> mediaFolders)
    : listedRoots_(std::move(listedRoots)), mountInfo_(std::move(mountInfo)), mediaFolders_(std::move(mediaFolders))
{
    // Without a user name the list stays empty, and listRoots then returns listed roots only.
    if (mediaFolders_.empty()) {
        const std::string user = userName();
        if (!user.empty())
            mediaFolders_ = {"/media/" + user, "/run/media/" + user};
    }
}

std::vector<std::string> Volumes::listRoots() const
{
    std::string table;
    if (std::ifstream in{mountInfo_}) {
        // Files under /proc report no size, so the buffer takes the full limit and is then cut to
        // what was read.
        table.resize(size_t(kMaxMountInfo));
        in.read(table.data(), kMaxMountInfo);
        table.resize(size_t(in.gcount()));
    }
    std::vector<std::string> media;
    for (const MountPoint& m : parseMountInfo(table)) {
        if (!isStorageType(m.type))
            continue;
        if (std::any_of(mediaFolders_.begin(), mediaFolders_.end(), [&](const auto& f) { return below(m.path, f); }))
            media.push_back(m.path);
    }

    std::vector<std::string> listed;
    std::istringstream setting(listedRoots_);
    for (std::string root; std::getline(setting, root, ';');)
        if (!root.empty())
            listed.push_back(root);

    std::vector<std::string> roots;
    std::set<std::string> seen;
    // seen spans both lists, so a listed root that is also a media mount keeps its place among the
    // media.
    for (auto* list : {&media, &listed}) {
        std::sort(list->begin(), list->end());
        for (const std::string& root : *list)
            if (seen.insert(root).second && isUsableRoot(root))
                roots.push_back(root);
    }
    return roots;
}

} // namespace ko::platform
