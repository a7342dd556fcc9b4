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
    // mountInfo: the mount table to read; mediaFolders: the folders below which removable media are
    // mounted (default /media/$USER and /run/media/$USER); settingsFile: the INI file holding
    // Config/GPSRoots (default the program's settings).
    explicit Volumes(std::string mountInfo = "/proc/self/mountinfo", std::vector<std::string> mediaFolders = {},
                     std::string settingsFile = {});

    // The media mount points sorted by path, then the roots of the setting Config/GPSRoots (separated by
    // ';') sorted by path; each root once, only the usable ones.
    std::vector<std::string> listRoots() const;

private:
    std::string mountInfo_;
    std::vector<std::string> mediaFolders_;
    std::string settingsFile_;
};

} // namespace ko::platform
