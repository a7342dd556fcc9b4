#include "library/Kolog.h"
#include "library/Kofileinfo.h"
#include "support/Errors.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

class Kolog : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kolog-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        ko::logClose();
        std::filesystem::remove_all(dir);
    }
    std::string path(const char* name) const { return (dir / name).string(); }

    std::filesystem::path dir;
};

TEST_F(Kolog, HeaderLinesMessagesAndTerminator)
{
    std::string log = path("logfile.log");
    std::ofstream(log) << "old content";
    ASSERT_EQ(ko::logOpen(log.c_str()), 1);
    ko::logPrint("plain %d", 1);
    ko::logPrint(" and more\n");
    EXPECT_EQ(errorOf([] { ko::logError("TFStream::open -> Cannot open file '%s'", "/x/y.dat"); }),
              "TFStream::open -> Cannot open file '/x/y.dat'");
    EXPECT_EQ(ko::logClose(), 0);
    EXPECT_EQ(ko::logClose(), 0); // a second close writes nothing

    std::string text = vltest::readFile(log);
    std::string version = ko::TFileInfo().getValue("FileVersion");
    std::regex layout("LogFile created: (Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
                      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n"
                      "Program: test_library    Version: " +
                      std::regex_replace(version, std::regex("\\."), "\\.") +
                      "\n"
                      "plain 1 and more\n"
                      "TFStream::open -> Cannot open file '/x/y.dat'\n"
                      "LogFile terminated");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

TEST_F(Kolog, MessagesAreCutAtTheLimit)
{
    std::string log = path("long.log");
    ASSERT_EQ(ko::logOpen(log.c_str()), 1);
    std::string message = errorOf([] { ko::logError("%s", std::string(5000, 'm').c_str()); });
    ko::logClose();
    EXPECT_EQ(message, std::string(4096, 'm'));
    std::string text = vltest::readFile(log);
    EXPECT_NE(text.find('\n' + std::string(4096, 'm') + "\nLogFile terminated"), std::string::npos);
    EXPECT_EQ(text.find(std::string(4097, 'm')), std::string::npos);
}

TEST_F(Kolog, ReopenClosesTheOldFile)
{
    ASSERT_EQ(ko::logOpen(path("first.log").c_str()), 1);
    ASSERT_EQ(ko::logOpen(path("second.log").c_str()), 1);
    ko::logPrint("to the second\n");
    ko::logClose();
    std::string first = vltest::readFile(dir / "first.log");
    std::string second = vltest::readFile(dir / "second.log");
    EXPECT_EQ(first.find("to the second"), std::string::npos);
    EXPECT_EQ(first.find("LogFile terminated"), std::string::npos);
    EXPECT_NE(second.find("Program: "), std::string::npos);
    EXPECT_EQ(std::filesystem::status(dir / "second.log").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(second.find("to the second\nLogFile terminated"), std::string::npos);
}

TEST_F(Kolog, WithoutALogNothingIsWrittenButErrorsStillRaise)
{
    EXPECT_EQ(ko::logOpen(path("missing/folder/logfile.log").c_str()), 0);
    EXPECT_EQ(ko::logOpen(nullptr), 0);
    ko::logPrint("nowhere %s\n", "at all");
    EXPECT_EQ(errorOf([] { ko::logError("still %d", 42); }), "still 42");
    EXPECT_EQ(ko::logClose(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

} // namespace
