/*
 * Checks which serial ports are listed and in what order, using a made-up device tree and sysfs
 * folder instead of the machine's own. Natural ordering is tested by itself first, then as part of
 * the full listing.
 */
#include "platform/PortLister.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using ko::platform::PortLister;

TEST(PortLister, NaturalOrder)
{
    using ko::platform::naturalLess;
    // Runs of digits compare as numbers: 2 comes before 10, although the character '1' sorts
    // before '2'.
    EXPECT_TRUE(naturalLess("ttyUSB2", "ttyUSB10"));
    EXPECT_FALSE(naturalLess("ttyUSB10", "ttyUSB2"));
    EXPECT_TRUE(naturalLess("ttyUSB02", "ttyUSB3"));
    EXPECT_TRUE(naturalLess("ttyS", "ttyS0"));
    // Equal names are not less than each other, which sorting needs from its comparison.
    EXPECT_FALSE(naturalLess("ttyS1", "ttyS1"));
}

TEST(PortLister, ListsByIdFirstThenUsbAcmAndRealUartsInNaturalOrder)
{
    // The process id keeps parallel runs apart, and the removal clears what an earlier run with
    // the same id may have left.
    fs::path root = fs::temp_directory_path() / ("portlister-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::path dev = root / "dev", sys = root / "sys";
    fs::create_directories(dev / "serial" / "by-id");
    for (const char* n : {"ttyUSB10", "ttyUSB2", "ttyUSB0", "ttyACM1", "ttyACM0", "ttyS0", "ttyS1", "ttyS12", "ttyUSBx",
                          "tty0", "console"})
        std::ofstream(dev / n) << "";
    auto uart = [&](const char* n, const char* type) {
        fs::create_directories(sys / n);
        std::ofstream(sys / n / "type") << type << "\n";
    };
    uart("ttyS0", "4");
    uart("ttyS1", "0"); // no UART behind it
    uart("ttyS12", "4");
    // The target is relative to by-id, so it leads back to dev/ttyUSB0. That port is then expected
    // under its by-id name only.
    fs::create_symlink("../../ttyUSB0", dev / "serial" / "by-id" / "usb-Maker_Cable_01-if00-port0");
    fs::create_symlink("../../ttyUSB7", dev / "serial" / "by-id" / "usb-Gone_Cable-if00-port0"); // dangling

    std::vector<std::string> expected = {
        (dev / "serial/by-id/usb-Maker_Cable_01-if00-port0").string(),
        (dev / "ttyUSB2").string(),
        (dev / "ttyUSB10").string(),
        (dev / "ttyACM0").string(),
        (dev / "ttyACM1").string(),
        (dev / "ttyS0").string(),
        (dev / "ttyS12").string(),
    };
    EXPECT_EQ(PortLister(dev.string(), sys.string()).ports(), expected);
    EXPECT_TRUE(PortLister((root / "none").string(), sys.string()).ports().empty());
    fs::remove_all(root);
}

TEST(PortLister, FixedListForTests)
{
    ko::platform::FixedPortLister fixed({"/dev/pts/7", "/dev/ttyUSB0"});
    const PortLister& lister = fixed;
    EXPECT_EQ(lister.ports(), (std::vector<std::string>{"/dev/pts/7", "/dev/ttyUSB0"}));
}
