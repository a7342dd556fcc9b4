/*
 * Follows file names between the bytes the system holds and the text the user sees, in both
 * directions. The first tests call the conversions on their own: a name that has an exact spelling
 * must come back unchanged, one that has none must be refused. The window tests then take real
 * files through open, save, export and close with scripted dialog answers, comparing each tab,
 * title and message with the expected spelling. They write real files below the temporary home, so
 * the folder contents also show whether a wrongly spelled twin was created.
 */
#include "app/AppFixture.h"
#include "app/DeviceWindow.h"
#include "library/IniRegistry.h"
#include "library/Kostream.h"
#include "ui/Guard.h"
#include "ui/Prompts.h"

#include "support/Files.h"
#include "tools/devsim/ImageBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <vector>

namespace {

using app::test::AppTest;

TEST_F(AppTest, FileNamesWithAccentsAreTheFilesTheDialogsShow)
{
    // "déjà/été.dat" as the system spells it, and as Qt's dialogs list it
    const std::string folder = home / "d\xc3\xa9j\xc3\xa0";
    // A hex escape takes in every hex digit that follows it. It ends here only because 't' and '.'
    // are not hex digits; a name with a letter from a to f after an escaped byte would need a
    // split literal.
    const std::string file = folder + "/\xc3\xa9t\xc3\xa9.dat";
    const QString shown = QDir(QString::fromStdString(home.path())).filePath(QString::fromUtf8("déjà/été.dat"));
    std::filesystem::create_directory(folder);

    EXPECT_EQ(ui::pathToQString(file), shown);
    // An assertion that stops the test, because the optional is dereferenced just below.
    ASSERT_EQ(ui::pathFromQString(shown), file);
    {
        // The inner block ends the writer before the file is looked up and read back through the
        // other spelling.
        ko::TFStream out(*ui::pathFromQString(shown), "wb");
        out.write("saved", 5);
    }
    EXPECT_TRUE(QFile::exists(shown)) << "the file written is the one the dialog showed";
    ko::TFStream in(file, "rb");
    char text[5] = {};
    EXPECT_EQ(in.read(text, 5), 5);
    EXPECT_EQ(std::string(text, 5), "saved");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no file under another spelling";

    // the folder setting keeps the name's bytes
    ko::platform::IniRegistry().writeString("Config", "DataPath", folder + "/");
    EXPECT_EQ(ko::platform::IniRegistry().readString("Config", "DataPath", ""), folder + "/");
    // QFileInfo::path() drops the last component and leaves no slash at the end, so the slash is
    // added to match the stored setting.
    EXPECT_EQ(ui::pathToQString(folder + "/"), QFileInfo(shown).path() + "/");
}

TEST_F(AppTest, FileNamesWithoutASpellingOfTheirOwnAreRefused)
{
    // Each name lacks an exact byte form. E9 opens a three-byte UTF-8 sequence but 't' cannot
    // continue it, a lone surrogate has no UTF-8 encoding, and a zero character would end the name
    // at "/a" for any call that takes a C string.
    const struct {
        const char* what;
        QString name;
    } cases[] = {
        // a Latin-1 byte in a UTF-8 system: listed with U+FFFD, which encodes to other bytes
        {"Latin-1 byte", ui::pathToQString(home / "\xe9t\xe9.dat")},
        {"lone surrogate", QString::fromStdString(home.path()) + "/" + QChar(0xD800) + ".dat"},
        {"zero character", QString::fromStdString(home.path()) + "/a" + QChar(0) + "b.dat"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::pathFromQString(c.name), std::nullopt) << c.what;
    // Confirms the premise of the first case: the name can be shown, but only with a replacement
    // character, from which the byte E9 cannot be recovered.
    EXPECT_TRUE(ui::pathToQString(home / "\xe9t\xe9.dat").contains(QChar::ReplacementCharacter));
}

TEST(FileNameTexts, AFileNamedInAMessageIsShownAsTheSystemSpellsIt)
{
    // The path is UTF-8 while the text around it is CP-1252, so neither encoding can decode a
    // whole message. In the first case B5 must become µ while C5 BD inside the path becomes Ž.
    // Further cases cover a path that occurs twice, one that does not occur and an empty one.
    const std::string path = "/d/\xc5\xbd\xc4\x8f\xc3\xa1r.dat"; // "Žďár.dat"
    const QString shown = QString::fromUtf8("/d/Žďár.dat");
    const struct {
        std::string text; // CP-1252
        std::string path;
        QString expected;
    } cases[] = {
        {"Cannot write file '" + path + "': 5 \xb5s", path,
         "Cannot write file '" + shown + QString::fromUtf8("': 5 µs")},
        {path + " and " + path, path, shown + " and " + shown},
        {"no file \x80", path, QString::fromUtf8("no file €")},
        {"no file \x80", "", QString::fromUtf8("no file €")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::textNaming(c.text, c.path), c.expected) << c.text;
    // The way back to CP-1252 loses letters: Ž has the code 8E and á has E1, but ď has none and
    // turns into a question mark.
    EXPECT_EQ(ui::pathToText(path), "/d/\x8e?\xe1r.dat");
}

using FileNames = app::test::DeviceWindowTest;

// The names of the files in a folder, sorted.
std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // The directory iterator promises no order, so sorting makes the result comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FileNames, DocumentsShowTheirFileNamesAsTheSystemSpellsThem)
{
    const struct {
        const char* what;
        std::string name;    // the bytes of the file's name
        QString shown;       // as the tab, the title and the questions show it
        std::string heading; // as the text export's heading writes it, in CP-1252
    } cases[] = {
        {"accents", "Messung M\xc3\xa4rz.dat", QString::fromUtf8("Messung März.dat"), "Messung M\xe4rz.dat"},
        {"beyond CP-1252", "\xc5\xbd\xc4\x8f\xc3\xa1r \xc4\x8d.dat", QString::fromUtf8("Žďár č.dat"),
         "\x8e?\xe1r ?.dat"},
        {"not UTF-8", "caf\xe9.dat", QString("caf") + QChar::ReplacementCharacter + ".dat", "caf?.dat"},
    };
    vltest::ImageBuilder image;
    image.time(2024, 5, 1, 10, 0, 0).ft(100, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One folder per case, so the listing at the end sees this case's files alone.
        const std::string folder = home / c.what;
        std::filesystem::create_directory(folder);
        const std::string path = folder + "/" + c.name;
        const QString shown = QString::fromStdString(folder) + "/" + c.shown;
        const auto question = [](const QString& file) {
            return file + " \nalredy exist.\nDo you want to replace them ?";
        };
        ko::Ref<verdolux::TVlData> record(new verdolux::TVerdoluxRecord16(image.bytes, nullptr));
        record->saveTo(path.c_str());

        // The scripted answers must be in place before the click that opens the dialog.
        prompts.files = {path};
        window->btOpenClick();
        ASSERT_EQ(window->PageControl->count(), 1);
        EXPECT_EQ(window->PageControl->tabText(0), shown);
        EXPECT_EQ(form(0)->windowTitle(), shown);

        // Marked as changed by hand, so that the unmodified state checked afterwards is the work
        // of the save. The target exists already, which is why a Yes is scripted for the replace
        // question.
        form(0)->getData()->modified = true;
        prompts.files = {path};
        prompts.answers = {ui::Answer::Yes};
        window->meSaveClick();
        EXPECT_EQ(prompts.messages.back().shown, question(shown));
        EXPECT_EQ(window->PageControl->tabText(0), shown);
        EXPECT_FALSE(form(0)->isModified());

        // a save that fails names the file in its message
        prompts.files = {path + "/x.dat"};
        // The path treats the saved file as a folder, so the open fails whatever rights the user
        // has.
        window->meSaveClick();
        EXPECT_EQ(prompts.messages.back().shown, "TStorable::saveTo -> Cannot write file '" + shown + "/x.dat'");

        const std::string exported = path + ".txt";
        prompts.files = {exported};
        app::test::acceptExportDialog();
        window->meExportClick();
        // The line breaks at both ends pin the whole heading line. For "Žďár č.dat" it holds 8E,
        // '?', E1, 'r', a space and '?'.
        EXPECT_NE(vltest::readFile(exported).find("\nFile Name: " + folder + "/" + c.heading + "\n"), std::string::npos)
            << vltest::readFile(exported);

        // Export to JSON over it asks as the text export does
        prompts.files = {exported};
        prompts.answers = {ui::Answer::Yes};
        window->meExportJSONClick();
        EXPECT_EQ(prompts.messages.back().shown, question(shown + ".txt"));
        EXPECT_EQ(vltest::readFile(exported).substr(0, 1), "[");

        // Changed again so that closing has a reason to ask; No then closes the tab without
        // saving.
        form(0)->getData()->modified = true;
        prompts.answers = {ui::Answer::No};
        window->meCloseClick();
        EXPECT_EQ(prompts.messages.back().shown, "Save data \"" + shown + "\"");
        EXPECT_EQ(window->PageControl->count(), 0);

        EXPECT_EQ(entries(folder), (std::vector<std::string>{c.name, c.name + ".txt"})) << "the files chosen, no other";
    }
}

// An error raised about a file (here the GPS command's, whose guard does not know the file) names it as
// the system spells it.
TEST_F(FileNames, AnErrorAboutAFileNamesItAsTheSystemSpellsIt)
{
    // The second name is not valid UTF-8, so its message is expected with replacement characters,
    // just as pathToQString gives it.
    for (const std::string name : {"Žďár.dat", "\xe9t\xe9.dat"}) {
        const std::string missing = home / name;
        prompts.messages.clear();
        EXPECT_FALSE(ui::guard([&] { ko::TFStream file(missing.c_str(), "rb"); }));
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].shown, "TFStream::open -> Cannot open file '" + ui::pathToQString(missing) + "'");
    }
}

} // namespace
