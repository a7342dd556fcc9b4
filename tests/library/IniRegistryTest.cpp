/*
 * Checks a settings store that offers registry-like keys, sections and values on top of an INI
 * file. A key below the root becomes a prefix of the section name, and several objects can work on
 * the same file, each write taking the current content into account. Reads fall back to the
 * caller's default when a value is missing or unusable, whereas failed writes raise and leave the
 * existing file as it was. The tests use temporary folders and compare the file's exact text where
 * layout matters.
 */
#include "library/IniRegistry.h"

#include "library/Kobase.h"
#include "support/TempFolder.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using ko::platform::IniRegistry;
using ko::test::TempFolder;

// Sections under this key are stored with the prefix "General\", as in [General\Data].
const std::string kGeneral = std::string(IniRegistry::kKey) + "\\General";

// Binary mode keeps line ends as given. The temporary stream closes at the end of the statement,
// so the text is on disk before a test reads it.
void putFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(IniRegistry, MissingValuesGiveTheDefaults)
{
    TempFolder tmp;
    IniRegistry reg(IniRegistry::kKey, tmp / "Halvorn/Verdolux.ini");
    EXPECT_EQ(reg.readString("Config", "Port", "COM1"), "COM1");
    EXPECT_EQ(reg.readInteger("Config", "TimeOut", 1), 1);
    EXPECT_TRUE(reg.readBool("Data", "AddToOpened", true));
    EXPECT_FALSE(reg.readBool("Data", "Inverted", false));
    EXPECT_FALSE(std::filesystem::exists(tmp / "Halvorn")) << "reading creates nothing";
}

TEST(IniRegistry, WritesKeysAsSectionsAndReadsThemBack)
{
    TempFolder tmp;
    std::string file = tmp / "Halvorn/Verdolux.ini";
    {
        // Two objects take turns writing to one file. Neither may write back an older picture of
        // it, or the other's values would be lost.
        IniRegistry main(IniRegistry::kKey, file);
        IniRegistry general(kGeneral, file);
        main.writeInteger("Config", "TimeOut", 5);
        general.writeBool("AfterDownload", "MemoryErase", true);
        main.writeString("Config", "Port", "/dev/ttyUSB0");
        general.writeBool("Data", "AddToOpened", false);
        // The second write of TimeOut replaces the line where it stands, so it stays ahead of
        // Port.
        main.writeInteger("Config", "TimeOut", -3);
    }
    EXPECT_EQ(vltest::readFile(file), "[Config]\n"
                                      "TimeOut=-3\n"
                                      "Port=/dev/ttyUSB0\n"
                                      "\n"
                                      "[General\\AfterDownload]\n"
                                      "MemoryErase=1\n"
                                      "\n"
                                      "[General\\Data]\n"
                                      "AddToOpened=0\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The settings file is readable and writable by its owner and by nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // New objects show that the values come from the file and not from memory of the writers.
    IniRegistry main(IniRegistry::kKey, file);
    IniRegistry general(kGeneral, file);
    EXPECT_EQ(main.readInteger("Config", "TimeOut", 1), -3);
    EXPECT_EQ(main.readString("Config", "Port", "COM1"), "/dev/ttyUSB0");
    EXPECT_TRUE(general.readBool("AfterDownload", "MemoryErase", false));
    EXPECT_FALSE(general.readBool("Data", "AddToOpened", true));
    EXPECT_TRUE(main.readBool("General\\AfterDownload", "MemoryErase", false)) << "the same section";
    EXPECT_FALSE(general.readBool("Config", "TimeOut", false)) << "General\\Config is another section";
}

TEST(IniRegistry, BadValuesGiveTheDefault)
{
    TempFolder tmp;
    std::string file = tmp / "Verdolux.ini";
    putFile(file, "; kept\r\n"
                  "[config]\r\n"
                  "text = abc\r\n"
                  "blank=\r\n"
                  "spaced =  7 \r\n"
                  "huge=99999999999\r\n"
                  "fraction=1.5\r\n"
                  "two=2\r\n"
                  "zero=0\r\n"
                  "TIMEOUT=4\r\n"
                  "TimeOut=9\r\n");
    IniRegistry reg(IniRegistry::kKey, file);
    struct Case {
        const char* name;
        int integer;
        bool boolean;
    };
    // Blanks around a number are dropped, a number too large for int or with a fraction gives the
    // default, and any nonzero integer is true. As the default for booleans is true, just the zero
    // row shows a stored value overriding it. TIMEOUT and TimeOut are the same name, and the first
    // line wins with 4.
    const Case cases[] = {
        {"text", -1, true}, {"blank", -1, true}, {"spaced", 7, true},   {"huge", -1, true},   {"fraction", -1, true},
        {"two", 2, true},   {"zero", 0, false},  {"missing", -1, true}, {"TimeOut", 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reg.readInteger("Config", c.name, -1), c.integer);
        EXPECT_EQ(reg.readBool("Config", c.name, true), c.boolean);
    }
    EXPECT_EQ(reg.readString("CONFIG", "Text", "?"), "abc");
    // A value that is present but blank is a valid empty text, so the default is not used, unlike
    // for numbers.
    EXPECT_EQ(reg.readString("Config", "blank", "?"), "");

    // a write replaces the first spelling in place and keeps the rest of the file
    reg.writeInteger("Config", "timeout", 6);
    std::string after = vltest::readFile(file);
    // Rewriting the file turns the CRLF line ends into LF but leaves comments and the blanks
    // around "=" alone.
    EXPECT_NE(after.find("; kept\n[config]\ntext = abc\n"), std::string::npos) << after;
    // The line TIMEOUT=4 takes the new spelling and value, and the later duplicate stays
    // untouched.
    EXPECT_NE(after.find("\ntimeout=6\nTimeOut=9\n"), std::string::npos) << after;
}

TEST(IniRegistry, TextsWithLineBreaksAndBlanksSurviveOnOneLine)
{
    TempFolder tmp;
    std::string file = tmp / "Verdolux.ini";
    IniRegistry reg(IniRegistry::kKey, file);
    // Line breaks, outer blanks and control characters must come back exactly. The text \x41 is
    // four plain characters that must not return as the letter A, so backslashes in the input need
    // escaping as well. The explicit length 5 keeps the zero byte inside its string.
    const std::string texts[] = {"a\nb",
                                 "  both ends  ",
                                 "C:\\temp\\new",
                                 "tab\there",
                                 std::string("nul\0x", 5),
                                 "\x01\x7f",
                                 "x\n[Injected]\nPort=evil",
                                 "\xe4\xf6\xfc",
                                 "=",
                                 "\\x41",
                                 ""};
    int i = 0;
    for (const std::string& text : texts)
        reg.writeString("Config", "V" + std::to_string(i++), text);
    // Written last to show that the texts before it have not moved the end of the section.
    reg.writeString("Config", "Port", "/dev/ttyACM0");
    i = 0;
    for (const std::string& text : texts)
        EXPECT_EQ(reg.readString("Config", "V" + std::to_string(i++), "?"), text) << i;
    // The line that looks like a section header stays part of its value and opens no section.
    EXPECT_EQ(reg.readString("Injected", "Port", "none"), "none");
    EXPECT_EQ(reg.readString("Config", "Port", "?"), "/dev/ttyACM0");
}

TEST(IniRegistry, NewValuesJoinTheirSectionBeforeTheNextOne)
{
    TempFolder tmp;
    std::string file = tmp / "Verdolux.ini";
    putFile(file, "[Config]\nPort=a\n\n[Export10]\nWhat=1\n");
    IniRegistry reg(IniRegistry::kKey, file);
    // Goes in before the blank line that separates the sections. The value contains "=" itself, so
    // a line must be split at its first one.
    reg.writeString("Config", "Mode", "baud=9600 parity=N data=8 stop=1");
    reg.writeBool("Export10", "SourceData", true);
    EXPECT_EQ(vltest::readFile(file), "[Config]\nPort=a\nMode=baud=9600 parity=N data=8 stop=1\n\n"
                                      "[Export10]\nWhat=1\nSourceData=1\n");
    EXPECT_EQ(reg.readString("Config", "Mode", ""), "baud=9600 parity=N data=8 stop=1");
}

TEST(IniRegistry, FailuresRaiseAndKeepTheFile)
{
    TempFolder tmp;
    // the settings folder cannot be made: a file stands in its place
    putFile(tmp / "Halvorn", "x");
    IniRegistry blocked(IniRegistry::kKey, tmp / "Halvorn/Verdolux.ini");
    EXPECT_THROW(blocked.writeInteger("Config", "TimeOut", 2), ko::Exception);

    // an unreadable settings file is not replaced: a folder stands at its path, or it is too large
    ASSERT_EQ(::mkdir((tmp / "folder.ini").c_str(), 0700), 0);
    IniRegistry folder(IniRegistry::kKey, tmp / "folder.ini");
    // Reading treats an unreadable file like an empty one, but writing must fail; otherwise the
    // new value would replace content that was never loaded.
    EXPECT_EQ(folder.readInteger("Config", "TimeOut", 3), 3);
    EXPECT_THROW(folder.writeInteger("Config", "TimeOut", 2), ko::Exception);
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "folder.ini"));

    // Two MiB of comment characters put the file over the size limit. It does hold TimeOut=8, but
    // the default 3 comes back because the file is not read at all.
    std::string large = "[Config]\nTimeOut=8\n" + std::string(2 << 20, ';');
    putFile(tmp / "large.ini", large);
    IniRegistry big(IniRegistry::kKey, tmp / "large.ini");
    EXPECT_EQ(big.readInteger("Config", "TimeOut", 3), 3);
    EXPECT_THROW(big.writeInteger("Config", "TimeOut", 2), ko::Exception);
    EXPECT_EQ(vltest::readFile(tmp / "large.ini"), large);
}

TEST(IniRegistry, RefusesOtherKeysAndNamesThatBreakTheFormat)
{
    TempFolder tmp;
    // A key must be the root or lie below it. A longer last word, a trailing backslash and an
    // empty key are refused, while case is ignored.
    for (const char* key : {"Software\\Other", "Software\\Halvorn\\VerdoluxX", "Software\\Halvorn\\Verdolux\\", ""})
        EXPECT_THROW(IniRegistry(key, tmp / "x.ini"), ko::Exception) << key;
    EXPECT_NO_THROW(IniRegistry("software\\halvorn\\verdolux\\General", tmp / "x.ini"));

    IniRegistry reg(IniRegistry::kKey, tmp / "x.ini");
    struct Case {
        const char* section;
        const char* name;
    };
    // These names could not be read back: "]" would end the section early, "=" would split the
    // name, a line break would start a new line, and a leading "[" or ";" would turn the value
    // into a header or a comment.
    for (const Case& c :
         {Case{"Con]fig", "Port"}, Case{"", "Port"}, Case{"Config", ""}, Case{"Config", "a=b"}, Case{"Config", "a\nb"},
          Case{" Config", "Port"}, Case{"Config", "[Port"}, Case{"Config", ";Port"}}) {
        EXPECT_THROW(reg.writeString(c.section, c.name, "x"), ko::Exception) << c.section << "/" << c.name;
        EXPECT_THROW(reg.readString(c.section, c.name, "x"), ko::Exception) << c.section << "/" << c.name;
    }
    // The names are checked before the file is touched, so the refused writes have not created it.
    EXPECT_FALSE(std::filesystem::exists(tmp / "x.ini"));
}

TEST(IniRegistry, WritersOnSeveralThreadsLoseNothing)
{
    TempFolder tmp;
    std::string file = tmp / "Verdolux.ini";
    constexpr int kThreads = 4;
    constexpr int kValues = 20;
    std::vector<std::thread> threads;
    // The threads have separate objects on one file, so reading, changing and writing back must be
    // one locked step across objects. Without that, a thread would overwrite values added since it
    // last read.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            IniRegistry reg(IniRegistry::kKey, file);
            for (int v = 0; v < kValues; ++v)
                reg.writeInteger("T" + std::to_string(t), "V" + std::to_string(v), t * 100 + v);
        });
    // The threads use file by reference and must finish before it is read or goes out of scope.
    for (std::thread& thread : threads)
        thread.join();
    IniRegistry reg(IniRegistry::kKey, file);
    for (int t = 0; t < kThreads; ++t)
        for (int v = 0; v < kValues; ++v)
            EXPECT_EQ(reg.readInteger("T" + std::to_string(t), "V" + std::to_string(v), -1), t * 100 + v);
}

} // namespace
