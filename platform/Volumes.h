// The folders that may hold a GPS logger's card, in place of the drive listing.
#pragma once

#include <string>
#include <vector>

namespace ko::platform {

// One line of /proc/self/mountinfo: where a file system is mounted and of which kind.
struct MountPoint {
    std::string path;
    std::string type;
};

// The mount points of a mountinfo text, their escapes ("\040" for a blank) decoded; lines that are not
// mountinfo lines are left out.
std::vector<MountPoint> parseMountInfo(const std::string& text);

// Whether a file system kind is local storage: false for pseudo, memory and network file systems and for
// FUSE mounts without a block device (sshfs and other network mounts).
bool isStorageType(const std::string& type);

// Whether a root may be searched: a readable folder, not world-writable, owned by the user or by root.
bool isUsableRoot(const std::string& path);

class Volumes {
public:
    // listedRoots: further roots separated by ';' (the setting Config/GPSRoots); mountInfo: the mount
    // table to read; mediaFolders: the folders below which removable media are mounted (default
    // /media/$USER and /run/media/$USER).
    explicit Volumes(std::string listedRoots = {}, std::string mountInfo = "/proc/self/mountinfo",
                     std::vector<std::string> mediaFolders = {});

    // The media mount points sorted by path, then the listed roots sorted by path; each root once, only
    // the usable ones.
    std::vector<std::string> listRoots() const;

private:
    std::string listedRoots_;
    std::string mountInfo_;
    std::vector<std::string> mediaFolders_;
};

} // namespace ko::platform
