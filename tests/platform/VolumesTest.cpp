/*
 * Checks how mounted volumes are found and which folders are offered as roots. Mount table text is
 * parsed first, then file system types are sorted into storage and the rest. The fixture joins
 * both with real folders: it writes a made-up table, and Volumes reads it together with a list of
 * roots from the settings.
 */
#include "platform/Volumes.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ko::platform::Volumes;
using ko::test::TempFolder;

std::string line(const std::string& mountPoint, const std::string& type, const std::string& optional = "shared:1")
{
    // The optional fields stand before the lone dash and the type after it. An empty text leaves
    // two blanks in a row, which the parser must accept.
    return "36 35 8:17 / " + mountPoint + " rw,nosuid " + optional + " - " + type + " /dev/sdb1 rw\n";
}

TEST(Volumes, MountInfoLines)
{
    // The table writes special characters as octal: \040 is a blank and \134 a backslash. Of the
    // six lines the last three are dropped: one is garbage, one has no dash and one ends before
    // its type.
    const std::string text = line("/media/ann/CARD\\040ONE", "vfat") + line("/run/media/ann/x\\134y", "ext4", "") +
                             line("/mnt/a", "nfs4", "shared:7 master:2") + "garbage line\n" +
                             "36 35 8:17 / /no/dash rw shared:1 vfat /dev/sdb1 rw\n" + "36 35 8:17 / /cut rw -\n";
    const auto points = ko::platform::parseMountInfo(text);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].path, "/media/ann/CARD ONE");
    EXPECT_EQ(points[0].type, "vfat");
    EXPECT_EQ(points[1].path, "/run/media/ann/x\\y");
    EXPECT_EQ(points[1].type, "ext4");
    EXPECT_EQ(points[2].type, "nfs4");
}

TEST(Volumes, StorageKinds)
{
    for (const char* type : {"vfat", "exfat", "ext4", "ntfs3", "btrfs", "iso9660", "fuseblk"})
        EXPECT_TRUE(ko::platform::isStorageType(type)) << type;
    for (const char* type : {"proc", "sysfs", "tmpfs", "devtmpfs", "overlay", "nfs", "nfs4", "cifs", "fuse.sshfs",
                             "fuse.rclone", "fuse", ""})
        EXPECT_FALSE(ko::platform::isStorageType(type)) << type;
}

class VolumeRoots : public ::testing::Test {
protected:
    VolumeRoots() { std::filesystem::create_directories(media); }

    std::string folder(const std::string& path, int mode = 0755)
    {
        // The mode is set separately because the umask would turn a requested 0777 into 0755 on
        // many systems.
        std::filesystem::create_directories(path);
        ::chmod(path.c_str(), mode_t(mode));
        return path;
    }
    std::vector<std::string> roots(const std::string& table, const std::string& setting = "")
    {
        std::ofstream(home / "mountinfo") << table;
        return Volumes(setting, home / "mountinfo", {media}).listRoots();
    }

    // Declared before media, which is built from it; members are initialised in this order.
    TempFolder home;
    std::string media = home / "media/ann";
};

TEST_F(VolumeRoots, MediaMountsSortedThenTheSettingsRootsSorted)
{
    const std::string b = folder(media + "/B"), a = folder(media + "/A"), net = folder(media + "/NET"),
                      ram = folder(media + "/RAM"), ssh = folder(media + "/SSH"), ntfs = folder(media + "/NTFS");
    const std::string z = folder(home / "z"), y = folder(home / "y");
    // Network and memory mounts drop out by type, GONE because its folder does not exist,
    // elsewhere because it lies outside media, and media because it is the parent itself.
    const std::string table = line(b, "vfat") + line(a, "exfat") + line(net, "cifs") + line(ram, "tmpfs") +
                              line(ssh, "fuse.sshfs") + line(ntfs, "fuseblk") + line(media + "/GONE", "vfat") +
                              line(folder(home / "elsewhere"), "vfat") + line(media, "vfat");
    // Folder a is in both sources but listed once. The empty and missing entries vanish, and y
    // comes before z although the setting names z first.
    EXPECT_EQ(roots(table, z + ";" + y + ";;" + a + ";" + home / "missing"),
              (std::vector<std::string>{a, b, ntfs, y, z}));
    EXPECT_EQ(roots(""), std::vector<std::string>{}) << "no mounts and an empty setting";
}

TEST_F(VolumeRoots, WorldWritableAndForeignRootsAreSkipped)
{
    // The sticky bit does not excuse a folder that everyone can write to.
    const std::string open = folder(home / "open", 0777), sticky = folder(home / "sticky", 01777);
    const std::string mine = folder(home / "mine");
    const std::string foreign = folder(home / "foreign");
    const bool canChown = ::chown(foreign.c_str(), 4321, 4321) == 0;
    std::vector<std::string> expected{mine};
    if (!canChown)
        expected.insert(expected.begin(), foreign);
    EXPECT_EQ(roots("", open + ";" + foreign + ";" + mine + ";" + sticky), expected);
    if (!canChown)
        GTEST_SKIP() << "a folder of another user needs the right to give it away";
}

} // namespace
