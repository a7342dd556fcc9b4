/*
 * Checks where the program keeps its files and how it opens, locks and replaces them. Each test
 * that touches the disk works in its own temporary folder, and environment variables are swapped
 * through scoped objects. The folder tests cover the chosen paths and the refusal of folders
 * others could change. The file tests cover links, fifos, locks and failed writes, looking each
 * time at what is left on disk as well as at the returned value.
 */
#include "platform/Paths.h"

#include "support/TempFolder.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ko::platform::Paths;
using ko::test::ScopedEnv;
using ko::test::TempFolder;

// Uses lstat, so a link is reported itself and not its target. The mask keeps the set-id and
// sticky bits along with the permissions, and -1 for a missing path can match no mode.
int modeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the next call looks at it. The new file's mode depends on the umask, hence the chmod calls in
// tests that care.
void putFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// files in the folder apart from the given one
int strayFiles(const std::string& folder, const std::string& keep)
{
    // Subfolders count as well as files; each name that differs adds one.
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        n += entry.path().filename() != keep;
    return n;
}

TEST(Paths, ProgramFileAndResourceFolder)
{
    std::string file = Paths::programFile();
    EXPECT_EQ(std::filesystem::path(file).filename(), "test_platform");
    EXPECT_EQ(Paths::programDir(), std::filesystem::path(file).parent_path().string());

    std::string dir = Paths::programDir();
    // The fallback can only be checked when none of these sits beside the program. For a program
    // in /x/bin it is /x/share/verdolux.
    if (std::filesystem::exists(dir + "/config/protocols.xml") || std::filesystem::exists(dir + "/protocols") ||
        std::filesystem::exists(dir + "/Image"))
        GTEST_SKIP() << "resources beside the test program";
    EXPECT_EQ(Paths::resourceDir(), std::filesystem::path(dir).parent_path().string() + "/share/verdolux");
}

TEST(Paths, FoldersFollowTheXdgVariables)
{
    TempFolder tmp;
    // Two levels are missing here, so the checks below show that a created parent is private too,
    // not just the last folder.
    ScopedEnv state("XDG_STATE_HOME", (tmp / "state/deep").c_str());
    ScopedEnv data("XDG_DATA_HOME", (tmp / "data").c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (tmp / "config").c_str());

    EXPECT_EQ(Paths::workDir(), tmp / "state/deep/Verdolux");
    EXPECT_EQ(modeOf(tmp / "state/deep/Verdolux"), 0700);
    EXPECT_EQ(modeOf(tmp / "state/deep"), 0700);
    EXPECT_EQ(Paths::dataDir(), tmp / "data/Verdolux");
    EXPECT_EQ(modeOf(tmp / "data/Verdolux"), 0700);
    EXPECT_EQ(Paths::settingsFile(), tmp / "config/Halvorn/Verdolux.ini");
    EXPECT_FALSE(std::filesystem::exists(tmp / "config")) << "the settings file is made by its first write";
    // an existing private folder is used as it is
    EXPECT_EQ(Paths::workDir(), tmp / "state/deep/Verdolux");
}

TEST(Paths, DefaultsBelowHomeAndRelativeVariablesIgnored)
{
    TempFolder tmp;
    // HOME points into the temporary folder, so the defaults are made there and not in the real
    // home. The three variables then cover a relative path, a null and an empty text, which all
    // lead to the default.
    ScopedEnv home("HOME", tmp.path().c_str());
    ScopedEnv state("XDG_STATE_HOME", "relative/state");
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", "");

    EXPECT_EQ(Paths::workDir(), tmp / ".local/state/Verdolux");
    EXPECT_EQ(Paths::dataDir(), tmp / ".local/share/Verdolux");
    EXPECT_EQ(Paths::settingsFile(), tmp / ".config/Halvorn/Verdolux.ini");
}

TEST(Paths, UnsafeWorkFolderIsRefused)
{
    using Prepare = void (*)(const std::string& folder, const std::string& other);
    struct Case {
        const char* name;
        Prepare prepare;
    };
    // Each entry spoils one thing about a folder that would otherwise be accepted. The modes are
    // set by chmod after mkdir, because mkdir's own mode is cut down by the umask and the write
    // bit could be lost.
    const Case cases[] = {
        {"symlink", [](const std::string& f, const std::string& o) { ::symlink(o.c_str(), f.c_str()); }},
        {"group-writable",
         [](const std::string& f, const std::string&) {
             ::mkdir(f.c_str(), 0700);
             ::chmod(f.c_str(), 0770);
         }},
        {"world-writable",
         [](const std::string& f, const std::string&) {
             ::mkdir(f.c_str(), 0700);
             ::chmod(f.c_str(), 0703);
         }},
        {"foreign-owned",
         [](const std::string& f, const std::string&) {
             ::mkdir(f.c_str(), 0700);
             ::chown(f.c_str(), 12345, 12345);
         }},
        {"a file", [](const std::string& f, const std::string&) { putFile(f, "x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "foreign-owned" && geteuid() != 0)
            continue; // only root can give a folder away
        // A new folder for each case, since the entries all create the same name.
        TempFolder tmp;
        ScopedEnv state("XDG_STATE_HOME", tmp.path().c_str());
        ASSERT_EQ(::mkdir((tmp / "other").c_str(), 0700), 0);
        c.prepare(tmp / "Verdolux", tmp / "other");
        // An empty path is the sign of refusal; callers get no folder to fall back on.
        EXPECT_EQ(Paths::workDir(), "");
    }
}

TEST(Paths, PrivateFileIsNewTruncatedAndNoSymlink)
{
    TempFolder tmp;
    std::string file = tmp / "logfile.log";
    // Longer than what is written later: without truncation the three bytes of "new" would leave
    // "new contents" behind.
    putFile(file, "old contents");
    ::chmod(file.c_str(), 0600);
    int fd = ko::platform::openPrivateFile(file);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_EQ(vltest::readFile(file), "new");

    std::string fresh = tmp / "fresh.log";
    fd = ko::platform::openPrivateFile(fresh);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(modeOf(fresh), 0600);

    std::string link = tmp / "link.log";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    EXPECT_EQ(ko::platform::openPrivateFile(link), -1);
    // The refused open must not have truncated the target through the link either.
    EXPECT_EQ(vltest::readFile(file), "new");
}

// Opening a fifo for writing normally waits for a reader, so a plain open would hang this test
// instead of failing it.
TEST(Paths, AFifoAFolderOrALinkAtAFixedNameIsRefusedWithoutBlocking)
{
    TempFolder tmp;
    putFile(tmp / "target", "target");
    const struct {
        const char* name;
        // std::function rather than a plain pointer, because the link entry captures the temporary
        // folder.
        std::function<int(const std::string&)> make;
    } shapes[] = {
        {"fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600); }},
        {"folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700); }},
        {"link", [&](const std::string& p) { return ::symlink((tmp / "target").c_str(), p.c_str()); }},
    };
    for (const auto& shape : shapes)
        for (const char* fixed : {"logfile.log", "error-data.bin", "verdolux.lock"}) {
            SCOPED_TRACE(std::string(shape.name) + " " + fixed);
            // Shape and name together give nine different paths, so each make() finds its place
            // free.
            std::string path = tmp / (std::string(shape.name) + "-" + fixed);
            ASSERT_EQ(shape.make(path), 0);
            EXPECT_EQ(ko::platform::openPrivateFile(path), -1);
            EXPECT_EQ(ko::platform::lockPrivateFile(path), -1);
        }
    EXPECT_EQ(vltest::readFile(tmp / "target"), "target");

    // output.bin is written beside and renamed over: a fifo there is replaced, not written into
    ASSERT_EQ(::mkfifo((tmp / "output.bin").c_str(), 0600), 0);
    std::string error;
    ASSERT_TRUE(ko::platform::writeFileAtomic(tmp / "output.bin", "image", &error)) << error;
    EXPECT_EQ(vltest::readFile(tmp / "output.bin"), "image");
}

TEST(Paths, ALockIsHeldByOneOpenAtATimeAndGoesWithIt)
{
    TempFolder tmp;
    std::string lock = tmp / "verdolux.lock";
    // The contents show at the end that taking the lock neither truncates nor writes the file.
    putFile(lock, "kept");
    int first = ko::platform::lockPrivateFile(lock);
    ASSERT_GE(first, 0);
    // Both attempts come from this one process, so the lock has to belong to the open file: a lock
    // owned by the process would let the second attempt through.
    EXPECT_EQ(ko::platform::lockPrivateFile(lock), -1);
    // Read before the close below, which could change errno.
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(first);
    int second = ko::platform::lockPrivateFile(lock);
    EXPECT_GE(second, 0);
    ::close(second);
    EXPECT_EQ(vltest::readFile(lock), "kept");
}

TEST(WriteFileAtomic, WritesNewFilesAndKeepsPermissionsOfReplacedOnes)
{
    TempFolder tmp;
    std::string file = tmp / "doc.bin";
    std::string error;
    // The length is given because the text holds a zero byte; without it the string would end
    // after "a" and the test would miss binary contents.
    std::string bytes("a\0b\nc", 5);
    ASSERT_TRUE(ko::platform::writeFileAtomic(file, bytes, &error, 0600)) << error;
    EXPECT_EQ(vltest::readFile(file), bytes);
    EXPECT_EQ(modeOf(file), 0600);

    ::chmod(file.c_str(), 0640);
    // No mode is passed here, and the 0640 set just above has to survive although a new file takes
    // the old one's place.
    ASSERT_TRUE(ko::platform::writeFileAtomic(file, "second", &error)) << error;
    EXPECT_EQ(vltest::readFile(file), "second");
    EXPECT_EQ(modeOf(file), 0640);
    EXPECT_EQ(strayFiles(tmp.path(), "doc.bin"), 0);

    // Empty contents are a valid write that leaves an empty file, not an error.
    ASSERT_TRUE(ko::platform::writeFileAtomic(file, "", &error)) << error;
    EXPECT_EQ(vltest::readFile(file), "");
}

TEST(WriteFileAtomic, ALinkIsReplacedByAPrivateFileAndItsTargetIsLeft)
{
    TempFolder tmp;
    std::string target = tmp / "shared.bin";
    putFile(target, "shared");
    ::chmod(target.c_str(), 0644);
    // Even with 0666 asked for, the file that takes the link's place must come out as 0600. The
    // target's 0644 differs from that, so a copied mode would show.
    for (int newMode : {0600, 0666}) {
        std::string link = tmp / "output.bin";
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        std::string error;
        ASSERT_TRUE(ko::platform::writeFileAtomic(link, "download", &error, newMode)) << error;
        struct stat st {};
        // lstat again, because stat would follow a link that was still there and report a regular
        // file.
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << newMode;
        EXPECT_EQ(modeOf(link), 0600) << "the link's target's mode is not taken over (new mode " << newMode << ")";
        EXPECT_EQ(vltest::readFile(link), "download");
        EXPECT_EQ(vltest::readFile(target), "shared");
        EXPECT_EQ(modeOf(target), 0644);
    }
}

TEST(WriteFileAtomic, FailureLeavesTheOldFileAndNoTemporary)
{
    TempFolder tmp;
    std::string error;

    EXPECT_FALSE(ko::platform::writeFileAtomic(tmp / "missing/doc.bin", "x", &error));
    EXPECT_NE(error.find("Cannot write file '" + tmp / "missing/doc.bin" + "'"), std::string::npos) << error;

    // the rename fails over a folder
    ASSERT_EQ(::mkdir((tmp / "folder").c_str(), 0700), 0);
    // Cleared so that the message of the first failure cannot satisfy the check below.
    error.clear();
    EXPECT_FALSE(ko::platform::writeFileAtomic(tmp / "folder", "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "folder"));
    EXPECT_EQ(strayFiles(tmp.path(), "folder"), 0);

    // a write fails half-way: the file size limit makes write() answer EFBIG
    std::string file = tmp / "doc.bin";
    putFile(file, "old contents");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit; ignored, it lets write()
    // return the error instead.
    auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops, so it can be raised again without special rights. Of the 100000
    // bytes at most 4096 fit, which makes the write fail after it has begun.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = ko::platform::writeFileAtomic(file, std::string(100000, 'x'), &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and signal are put back before the checks, so a failed one cannot leave the rest of
    // the test program restricted.
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(written);
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_EQ(vltest::readFile(file), "old contents");
    EXPECT_EQ(strayFiles(tmp.path(), "doc.bin"), 1); // only "folder"
}

} // namespace
