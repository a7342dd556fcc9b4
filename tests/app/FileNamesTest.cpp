#include "app/AppFixture.h"
#include "library/IniRegistry.h"
#include "library/Kostream.h"
#include "ui/Prompts.h"

#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <iterator>

namespace {

using app::test::AppTest;

TEST_F(AppTest, FileNamesWithAccentsAreTheFilesTheDialogsShow)
{
    // "déjà/été.dat" as the system spells it, and as Qt's dialogs list it
    const std::string folder = home / "d\xc3\xa9j\xc3\xa0";
    const std::string file = folder + "/\xc3\xa9t\xc3\xa9.dat";
    const QString shown = QDir(QString::fromStdString(home.path())).filePath(QString::fromUtf8("déjà/été.dat"));
    std::filesystem::create_directory(folder);

    EXPECT_EQ(ui::pathToQString(file), shown);
    ASSERT_EQ(ui::pathFromQString(shown), file);
    {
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
    EXPECT_EQ(ui::pathToQString(folder + "/"), QFileInfo(shown).path() + "/");
}

TEST_F(AppTest, FileNamesWithoutASpellingOfTheirOwnAreRefused)
{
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
    EXPECT_TRUE(ui::pathToQString(home / "\xe9t\xe9.dat").contains(QChar::ReplacementCharacter));
}

} // namespace
