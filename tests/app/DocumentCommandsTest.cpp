/*
 * Runs the main window's open, save, close and export commands and checks tabs, messages and the
 * files they leave under the fixture's home folder. A test queues its replies in prompts.files and
 * prompts.answers, calls the click handler directly, then reads what was asked from
 * prompts.messages. The replies have to be queued before the command, because the handler asks for
 * them while it runs. Documents come from a file written by documentFile or straight from
 * openDocument, which goes round the Load dialog. The globals fmGeneral and Data are shared with
 * the application code, so the fixture sets them up before the window and clears them after it.
 */
#include "app/AppFixture.h"
#include "app/Wsdata.h"
#include "app/Wsgeneral.h"
#include "app/Wsmain.h"
#include "app/Wsverdoluxform16.h"

#include "dataset/koLuxData.h"
#include "document/Kovlrecord.h"
#include "library/IniRegistry.h"
#include "library/Kofactory.h"
#include "support/Files.h"
#include "tools/devsim/ImageBuilder.h"
#include "ui/Text.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace verdolux;
using vltest::ImageBuilder;

namespace {

// Each turn adds a time record and one Ft item, so the opened document gets count datasets. For
// example, measurements(3, 30) gives 10:30, 10:31 and 10:32 with the readings 100, 101 and 102.
// The minute is not carried into the hour, so minute + count must not go past 60.
ImageBuilder measurements(int count, int minute = 0)
{
    ImageBuilder b;
    for (int i = 0; i < count; ++i)
        b.time(2024, 5, 1, 10, minute + i, 0).ft(100 + i, 10);
    return b;
}

class DocumentCommands : public app::test::AppTest {
protected:
    DocumentCommands()
    {
        // The factory has to exist before the record classes can be registered in it, and loading
        // a file by its class name depends on both.
        ko::initFactory();
        try {
            registerRecordClasses();
        } catch (const ko::Exception&) {
            // someone else holds the factory with the classes in it
        }
        general = std::make_unique<TfmGeneral>();
        fmGeneral = general.get();
        // Data and fmGeneral are set before the window is made, so they are in place for whatever
        // the window and its documents look up.
        Data = new TData(nullptr, home.path());
        window = std::make_unique<TfmMain>();
    }
    ~DocumentCommands() override
    {
        // The window and its documents go first, while Data and fmGeneral still point to living
        // objects. The settings form itself is a member and dies only after this body, so its
        // global pointer is cleared before the object is gone.
        window.reset();
        delete Data;
        Data = nullptr;
        fmGeneral = nullptr;
        ko::doneFactory();
    }

    // a document file of the newest generation
    std::string documentFile(const std::string& name, const ImageBuilder& image)
    {
        // The file is written by the record itself and not by the Save command, so the load tests
        // do not depend on that command.
        ko::Ref<TVlData> record(new TVerdoluxRecord16(image.bytes, nullptr));
        const std::string path = home / name;
        record->saveTo(path.c_str());
        return path;
    }

    // The form belongs to a tab of the window once it is added, so callers use the returned
    // pointer only while that tab is open and do not delete it.
    TDataForm* openDocument(const ImageBuilder& image, bool modified)
    {
        ko::Ref<TVlData> record(new TVerdoluxRecord16(image.bytes, nullptr));
        TDataForm* form = Data->createForm(record.get());
        // The flag is set on the record the form holds, because the factory may give the form a
        // converted record in place of the one passed in.
        form->getData()->modified = modified;
        window->addDocument(form);
        return form;
    }

    int tabs() const { return window->PageControl->count(); }
    std::string caption(int i) const { return window->PageControl->tabText(i).toStdString(); }
    // Gives null for a missing tab or another kind of widget. The tests use the result unchecked,
    // so the number of tabs has to be established first.
    TVerdoluxForm16* form(int i) const { return dynamic_cast<TVerdoluxForm16*>(window->PageControl->widget(i)); }

    std::unique_ptr<TfmGeneral> general;
    std::unique_ptr<TfmMain> window;
};

} // namespace

TEST_F(DocumentCommands, LoadOpensTheFileInATabCaptionedWithItsPath)
{
    // With this option off every load makes a tab of its own, which is why loading the same path
    // twice ends with two tabs.
    general->cbAddToOpened->setChecked(false);
    const std::string path = documentFile("one.dat", measurements(2));
    prompts.files = {path};
    window->btOpenClick();
    ASSERT_EQ(tabs(), 1);
    EXPECT_EQ(caption(0), path);
    EXPECT_EQ(form(0)->datasetList().size(), 2u);
    EXPECT_FALSE(form(0)->isModified());
    // The folder is stored with a slash at its end, and the second load has to start its dialog
    // from exactly this text.
    EXPECT_EQ(ko::platform::IniRegistry().readString("Config", "DataPath", ""), home.path() + "/");
    EXPECT_TRUE(prompts.messages.empty());

    prompts.files = {path};
    window->btOpenClick();
    EXPECT_EQ(prompts.dialogs.back().directory, home.path() + "/") << "the Load dialog starts in the last folder";
    EXPECT_EQ(tabs(), 2) << "Add to opened is off";
}

TEST_F(DocumentCommands, LoadOfAFileWithoutARecordOpensNothing)
{
    // An object file starts with a class name closed by a zero byte. This one has that form but
    // names a class that is not registered. The temporary stream is closed at the end of the
    // statement, so the content is on disk before the load reads it.
    std::ofstream(home / "junk.dat") << "TNoSuchClass" << '\0' << "data";
    // An unknown class and a file that does not exist must end in the same single warning.
    for (const std::string& path : {home / "junk.dat", home / "missing.dat"}) {
        prompts.files = {path};
        prompts.messages.clear();
        window->btOpenClick();
        EXPECT_EQ(tabs(), 0);
        ASSERT_EQ(prompts.messages.size(), 1u) << path;
        EXPECT_EQ(prompts.messages[0].text, "File not contain valid data");
        EXPECT_EQ(prompts.messages[0].kind, ui::MsgKind::Warning);
    }
}

TEST_F(DocumentCommands, WithAddToOpenedALoadedFileJoinsTheActiveDocument)
{
    general->cbAddToOpened->setChecked(true);
    // Each click takes one path from the queue. The first file opens a document of 2 datasets and
    // the second adds its 3, which makes the 5 checked below.
    prompts.files = {documentFile("a.dat", measurements(2)), documentFile("b.dat", measurements(3, 30))};
    window->btOpenClick();
    window->btOpenClick();
    ASSERT_EQ(tabs(), 1);
    EXPECT_EQ(caption(0), home / "a.dat");
    EXPECT_EQ(form(0)->datasetList().size(), 5u);
    EXPECT_EQ(Data->windowCount(), 1) << "a merge makes no window";
}

TEST_F(DocumentCommands, SaveAsksBeforeReplacingAFile)
{
    openDocument(measurements(1), true);
    const std::string existing = home / "old.dat";
    std::ofstream(existing) << "old";

    prompts.files = {existing};
    // Refusing the replacement must leave everything as it was: the old content, the modified flag
    // and the untitled caption.
    prompts.answers = {ui::Answer::No};
    window->meSaveClick();
    EXPECT_EQ(vltest::readFile(existing), "old");
    EXPECT_TRUE(form(0)->isModified());
    ASSERT_EQ(prompts.messages.size(), 1u);
    // The text is compared character by character, and the JSON export test expects the same
    // wording, so a change to the message has to be made in both tests.
    EXPECT_EQ(prompts.messages[0].text, existing + " \nalredy exist.\nDo you want to replace them ?");
    EXPECT_EQ(caption(0), "Untitled - 1");

    prompts.files = {existing};
    prompts.answers = {ui::Answer::Yes};
    window->meSaveClick();
    // The class name has 17 characters and its closing zero is the 18th. The length is passed to
    // std::string because the zero would otherwise end the literal early.
    EXPECT_EQ(vltest::readFile(existing).substr(0, 18), std::string("TVerdoluxRecord16\0", 18));
    EXPECT_FALSE(form(0)->isModified());
    EXPECT_EQ(caption(0), existing);
    EXPECT_EQ(form(0)->windowTitle(), "Untitled - 1") << "the export title stays";
}

TEST_F(DocumentCommands, CloseAsksAboutAModifiedDocument)
{
    // The replies queued for the question and for the save dialog, then whether the tab must be
    // gone and whether the target file must exist. An empty optional in files stands for a
    // cancelled dialog.
    struct Case {
        std::deque<ui::Answer> answers;
        std::deque<std::optional<std::string>> files;
        bool closed;
        bool saved;
    };
    const std::string target = home / "closed.dat";
    const Case cases[] = {
        {{ui::Answer::Yes}, {target}, true, true},
        {{ui::Answer::No}, {}, true, false},
        {{ui::Answer::Cancel}, {}, false, false},
        {{ui::Answer::Yes}, {std::nullopt}, false, false}, // Yes, then the save dialog cancelled
    };
    for (const Case& c : cases) {
        // A file left by the case that saves would bring up the replace question in a later case,
        // and would also make the check for an unsaved document fail.
        std::filesystem::remove(target);
        openDocument(measurements(1), true);
        prompts.answers = c.answers;
        prompts.files = c.files;
        prompts.messages.clear();
        window->meCloseClick();
        EXPECT_EQ(tabs(), c.closed ? 0 : 1);
        EXPECT_EQ(std::filesystem::exists(target), c.saved);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].kind, ui::MsgKind::Confirmation);
        EXPECT_EQ(prompts.messages[0].buttons, ui::Buttons::YesNoCancel);
        // Only the first 19 characters are compared, up to the end of Untitled, because the number
        // after it grows with every document the same factory opens.
        EXPECT_EQ(prompts.messages[0].text.substr(0, 19), "Save data \"Untitled");
        // A refused close leaves its tab open. It is removed here so that the next case starts
        // with none.
        window->closeDocuments();
    }

    openDocument(measurements(1), false);
    prompts.messages.clear();
    window->meCloseClick();
    EXPECT_EQ(tabs(), 0);
    EXPECT_TRUE(prompts.messages.empty()) << "an unchanged document closes without a question";
}

TEST_F(DocumentCommands, CloseAllAsksFromTheLastTabAndStopsAtCancel)
{
    for (int i = 0; i < 3; ++i)
        openDocument(measurements(1), true);
    // No drops the third document unsaved and its tab closes, then Cancel at the second ends the
    // command. The first document is not asked about, so two questions are recorded and two tabs
    // stay.
    prompts.answers = {ui::Answer::No, ui::Answer::Cancel};
    window->meCloseAllClick();
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[0].text, "Save data \"Untitled - 3\"");
    EXPECT_EQ(prompts.messages[1].text, "Save data \"Untitled - 2\"");
    ASSERT_EQ(tabs(), 2);
    EXPECT_EQ(caption(0), "Untitled - 1");
    EXPECT_EQ(caption(1), "Untitled - 2");
}

TEST_F(DocumentCommands, TheCloseQueryAsksAboutEachModifiedDocument)
{
    // The replies to give, the expected result of the query, and how many documents are asked
    // about before it ends.
    struct Case {
        std::deque<ui::Answer> answers;
        bool allowed;
        size_t questions;
    };
    const Case cases[] = {
        {{ui::Answer::No, ui::Answer::No}, true, 2},
        {{ui::Answer::NoToAll}, true, 1},
        {{ui::Answer::No, ui::Answer::Cancel}, false, 2},
        {{ui::Answer::Yes}, false, 1}, // Yes, then no file chosen: the close is cancelled
    };
    for (const Case& c : cases) {
        openDocument(measurements(1), true);
        // The unmodified document between two modified ones must not raise a question, so two is
        // the highest count a case can reach.
        openDocument(measurements(1), false);
        openDocument(measurements(1), true);
        // Starting on the middle tab makes the move visible, since a refusal has to end on tab 0
        // or tab 2. One question means the first document stopped the close, two mean the third
        // did.
        window->PageControl->setCurrentIndex(1);
        prompts.answers = c.answers;
        prompts.messages.clear();
        EXPECT_EQ(window->FormCloseQuery(), c.allowed);
        ASSERT_EQ(prompts.messages.size(), c.questions);
        EXPECT_EQ(prompts.messages[0].buttons, ui::Buttons::YesNoCancelNoToAll);
        if (!c.allowed) {
            EXPECT_EQ(window->PageControl->currentIndex(), c.questions == 1 ? 0 : 2) << "the refused tab is shown";
        }
        // The query only decides. All three tabs stay open even when closing is allowed.
        EXPECT_EQ(tabs(), 3);
        window->closeDocuments();
    }
}

TEST_F(DocumentCommands, JsonExportIsTheDocumentInSmallLetters)
{
    TDataForm* doc = openDocument(measurements(2), false);
    prompts.files = {home / "doc.txt"};
    window->meExportJSONClick();
    std::string expected = app::test::jsonOf(*doc);
    // Makes sure there is a capital to convert, because without one the comparison below would
    // also pass if the export changed nothing.
    ASSERT_NE(expected.find("\"Ft\""), std::string::npos);
    for (char& c : expected)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    EXPECT_EQ(vltest::readFile(home / "doc.txt"), expected);
    EXPECT_NE(expected.find("\"ft\""), std::string::npos);
}

// Descriptions beyond ASCII (CP-1252 texts) reach a strict reader whole: the file is ASCII, the letters
// beyond it are escapes that the lower-casing leaves as they are.
TEST_F(DocumentCommands, JsonExportOfTextsBeyondAsciiIsReadByAStrictReader)
{
    // The texts cover accented letters in both cases, byte values that CP-1252 leaves unassigned,
    // characters that JSON must escape, and an empty description.
    const std::vector<std::string> descriptions = {
        "Kontrolle ohne D\xFCngung", "\xDC\xC4\xD6 \x80 \x81\x8D\x8F\x90\x9D", "\x9F\xA0\xFF \"q\"\t\\", ""};
    // One dataset is made for each text, so the same index serves for the description, the dataset
    // and the element of the exported array.
    openDocument(measurements(static_cast<int>(descriptions.size())), false);
    for (size_t i = 0; i < descriptions.size(); ++i)
        form(0)->datasetList()[i]->setDescription(descriptions[i]);
    prompts.files = {home / "doc.txt"};
    window->meExportJSONClick();

    const std::string bytes = vltest::readFile(home / "doc.txt");
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_NE(bytes.find("d\\u00fcngung"), std::string::npos) << "hexadecimal digits made small";
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    ASSERT_EQ(json.array().size(), static_cast<qsizetype>(descriptions.size()));
    for (size_t i = 0; i < descriptions.size(); ++i) {
        // Lower-casing the raw bytes is enough here: a byte of 0x80 or above is negative or
        // greater than 'Z', depending on whether char is signed, so it never falls between 'A' and
        // 'Z'.
        std::string small = descriptions[i];
        for (char& c : small)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        EXPECT_EQ(json.array()[static_cast<qsizetype>(i)].toObject()["description"].toString(), ui::toQString(small))
            << i;
    }
    EXPECT_EQ(json.array()[0].toObject()["description"].toString(), QString::fromUtf8("kontrolle ohne d\u00fcngung"));
    // The first five characters are three capital letters, a space and the euro sign, each a
    // single QChar.
    EXPECT_EQ(json.array()[1].toObject()["description"].toString().left(5),
              QString::fromUtf8("\u00dc\u00c4\u00d6 \u20ac"))
        << "capitals beyond ASCII stay";
}

TEST_F(DocumentCommands, JsonExportAsksBeforeReplacingAFile)
{
    openDocument(measurements(2), false);
    const std::string existing = home / "old.txt";
    std::ofstream(existing) << "old";
    // No has to come first: it leaves the old file in place, so the Yes turn still finds something
    // to replace.
    for (ui::Answer answer : {ui::Answer::No, ui::Answer::Yes}) {
        prompts.messages.clear();
        prompts.files = {existing};
        prompts.answers = {answer};
        window->meExportJSONClick();
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, existing + " \nalredy exist.\nDo you want to replace them ?");
        EXPECT_EQ(prompts.messages[0].kind, ui::MsgKind::Warning);
        // Checks both directions at once: the old content must survive after No and must be gone
        // after Yes.
        EXPECT_EQ(vltest::readFile(existing) == "old", answer == ui::Answer::No);
    }
}

TEST_F(DocumentCommands, AnExportWithNothingTickedSaysSoAndWritesNothing)
{
    openDocument(measurements(2), false);
    for (const std::string& file : {home / "new.txt", home / "old.txt"}) {
        // The old file is created only in its own turn, so the first turn exports to a path where
        // nothing exists.
        if (file == home / "old.txt")
            std::ofstream(file) << "old";
        prompts.messages.clear();
        prompts.files = {file};
        prompts.answers = {ui::Answer::Yes}; // replace the old file
        // Ok with the dialog as it comes: no kind of dataset ticked
        QTimer::singleShot(0, [] {
            // The export dialog holds up meExportClick until it is answered, so this runs from the
            // event loop while the dialog is open. The visibility check skips a dialog that is
            // hidden.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<TfmExport16*>(w); dialog && dialog->isVisible())
                    dialog->btOkClick();
        });
        window->meExportClick();
        ASSERT_FALSE(prompts.messages.empty()) << file;
        // The last message is the one checked, because the question about replacing the old file
        // may stand before it.
        EXPECT_EQ(prompts.messages.back().text, "Nothing was exported: no kind of data is ticked under \"What\".");
        // A missing file also reads as an empty text, so the check on existence below is needed to
        // tell a file that was not written from an empty one.
        EXPECT_EQ(vltest::readFile(file), file == home / "old.txt" ? "old" : "") << file;
        EXPECT_EQ(std::filesystem::exists(file), file == home / "old.txt") << file;
    }
}

TEST_F(DocumentCommands, ExportsAreWrittenWhileTheWindowIsServed)
{
    ImageBuilder image;
    // Times advance by a minute and roll over into hours and days. The last index, 19999, gives 14
    // May 21:19 with the reading 299, so every time is valid and distinct.
    for (int i = 0; i < 20000; ++i)
        image.time(2024, 5, 1 + i / 1440 % 28, i / 60 % 24, i % 60, 0).ft(100 + i % 900, 10);
    TDataForm* doc = openDocument(image, false);
    // the event loop's turns while the document window was disabled, that is while an export was written
    int servedTurns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { servedTurns += !doc->isEnabled(); });
    // With an interval of zero the timer fires whenever the event loop turns, so the count stays
    // at 0 if an export blocks the loop.
    ticker.start(0);

    prompts.files = {home / "doc.json"};
    window->meExportJSONClick();
    EXPECT_GT(servedTurns, 0) << "JSON export";
    EXPECT_TRUE(doc->isEnabled());
    // Only the sizes are compared. Lower-casing ASCII letters does not change the length, so they
    // must agree although the texts differ.
    EXPECT_EQ(vltest::readFile(home / "doc.json").size(), app::test::jsonOf(*doc).size());

    servedTurns = 0;
    prompts.files = {home / "doc.txt"};
    app::test::acceptExportDialog();
    window->meExportClick();
    EXPECT_GT(servedTurns, 0) << "text export";
    EXPECT_TRUE(doc->isEnabled());
    EXPECT_TRUE(window->meExport->isEnabled()) << "the commands are back";
    // A rough lower bound of ten bytes for each dataset, 200000 in all, which shows that the
    // export ran to the end.
    EXPECT_GT(vltest::readFile(home / "doc.txt").size(), 20000u * 10);
}
