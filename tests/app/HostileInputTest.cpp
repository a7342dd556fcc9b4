// Files that cannot be written, work folders that are not safe, and outside names with markup or path
// pieces, through the main window's real commands.
#include "app/DeviceWindow.h"
#include "app/Program.h"
#include "app/Wsverdoluxform16.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

using verdolux::devsim::Config;
using verdolux::devsim::Simulator;
using vltest::ImageBuilder;

namespace {

namespace fs = std::filesystem;

// While it lives, no file may grow beyond a few bytes: every write past them fails as on a full disk.
class FullDisk {
public:
    // The signal is ignored before the limit drops: the default action of SIGXFSZ ends the
    // process, so a write past the limit would kill the test program instead of failing. Limit and
    // handler belong to the whole process, so file writes of other threads are cut short too while
    // the object lives.
    FullDisk()
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        // Starting from the saved limits leaves the hard limit as it was. An unprivileged process
        // could not raise a lowered hard limit again, and the destructor could not restore the old
        // soft limit.
        rlimit tiny = saved_;
        tiny.rlim_cur = 4;
        setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FullDisk()
    {
        // Undone in reverse: the limit goes back up first, so no write meets the default signal
        // action while the limit is still tiny.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    // A copy would put the old limit and handler back a second time, perhaps while another object
    // still relies on the tiny limit.
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// The names are sorted because directory_iterator gives no fixed order, so a test can compare the
// whole list. A folder that does not exist makes the iterator throw.
std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

using HostileInput = app::test::DeviceWindowTest;

TEST_F(HostileInput, SaveAndExportsOnAFullDiskKeepTheOldFileAndSayItFailed)
{
    openDocument();
    const std::string target = home / "out/old.dat";
    fs::create_directories(home / "out");
    const std::string old = "the old contents\n";
    std::ofstream(target, std::ios::binary) << old;

    struct Case {
        const char* name;
        std::string message; // the start of the error box's text
        // Fills the prompts itself and captures by reference, so the first case can run again
        // after the loop.
        std::function<void()> command;
    };
    const std::string cannot = "Cannot write file '" + target + "'";
    const Case cases[] = {
        {"save", "TStorable::saveTo -> " + cannot,
         [&] {
             prompts.answers = {ui::Answer::Yes}; // replace the existing file
             prompts.files = {target};
             window->meSave->trigger();
         }},
        {"JSON export", "TfmMain::meExportJSONClick -> " + cannot + ": ",
         [&] {
             prompts.answers = {ui::Answer::Yes}; // replace the existing file
             prompts.files = {target};
             window->meExportJSON->trigger();
         }},
        {"text export", "TVerdoluxForm16::exportData -> " + cannot + ": ",
         [&] {
             prompts.answers = {ui::Answer::Yes};
             prompts.files = {target};
             app::test::acceptExportDialog();
             window->meExport->trigger();
         }},
    };
    for (const Case& c : cases) {
        prompts.messages.clear();
        {
            // The limit is lifted at the end of this block, before the checks, whose own output
            // may go to a file.
            FullDisk full;
            c.command();
        }
        // The old text has 17 bytes and the limit is 4, so a command writing straight into the
        // target would have damaged it.
        EXPECT_EQ(vltest::readFile(target), old) << c.name;
        // A temporary file left over from the failed write would show up as a second entry.
        EXPECT_EQ(folderEntries(home / "out"), std::vector<std::string>{"old.dat"})
            << c.name << ": no file left behind";
        ASSERT_FALSE(prompts.messages.empty()) << c.name;
        EXPECT_EQ(prompts.messages.back().kind, ui::MsgKind::Error) << c.name;
        const std::string& text = prompts.messages.back().text;
        // Just the start is compared, because the cause that follows may differ between systems.
        EXPECT_EQ(text.substr(0, c.message.size()), c.message) << text;
        // The second search starts one character after the first hit. That there is a first hit
        // follows from the check above, whose expected text contains the target.
        EXPECT_EQ(text.find(target, text.find(target) + 1), std::string::npos) << "the file named once: " << text;
    }
    EXPECT_EQ(window->PageControl->tabText(0), caption) << "the tab keeps its caption";
    EXPECT_TRUE(form(0)->isModified()) << "the document is still unsaved";

    // with room on the disk the same save replaces the file
    prompts.messages.clear();
    cases[0].command();
    EXPECT_TRUE(prompts.messages.size() == 1 && prompts.messages[0].kind == ui::MsgKind::Warning); // the question
    EXPECT_NE(vltest::readFile(target), old);
    EXPECT_FALSE(form(0)->isModified());
}

// The work folder is a symlink or writable by others: a download works, but nothing is written there.
TEST_F(HostileInput, AnUnsafeWorkFolderGetsNothingFromADownload)
{
    struct Case {
        const char* name;
        std::function<std::string()> prepare; // makes state/Verdolux, gives the folder that must stay empty
    };
    const Case cases[] = {
        {"symlink",
         [&] {
             fs::create_directories(home / "elsewhere");
             fs::create_directories(home / "state");
             fs::create_directory_symlink(home / "elsewhere", home / "state/Verdolux");
             // The folder behind the link is the one to watch: whatever is written through
             // state/Verdolux lands there.
             return home / "elsewhere";
         }},
        {"group-writable",
         [&] {
             // The mode is set with chmod because the umask would take bits away from a mode given
             // at creation.
             fs::create_directories(home / "state/Verdolux");
             ::chmod((home / "state/Verdolux").c_str(), 0770);
             return home / "state/Verdolux";
         }},
    };
    ImageBuilder good;
    good.time(2024, 5, 1, 10, 0, 0).ft(100, 10);
    ImageBuilder bad = good;
    bad.id(0xEE);
    for (const Case& c : cases) {
        // remove_all deletes a symlink itself and not what it points to, so "elsewhere" outlives
        // this while the case starts without a state folder.
        fs::remove_all(home / "state");
        const std::string folder = c.prepare();
        Config config;
        config.image = good.bytes;
        Simulator sim(config);
        connect(sim, "Verdolux-VL100");
        prompts.messages.clear();
        // Counted afresh because the window is shared by the cases: the tab opened in the first
        // one is still there in the second.
        const int tabs = window->PageControl->count();

        window->btDownloadClick();
        EXPECT_EQ(window->PageControl->count(), tabs + 1) << c.name;
        ASSERT_EQ(prompts.messages.size(), 1u) << c.name;
        EXPECT_EQ(prompts.messages[0].text,
                  "The device memory was not erased: the raw copy of the download could not be saved.");
        prompts.messages.clear();
        EXPECT_EQ(sim.image().size(), good.bytes.size()) << c.name << ": no raw copy, so no erase";

        // The same simulator now holds the image with the extra 0xEE id. The tab count must stay
        // at tabs + 1, since a corrupted download opens no document.
        sim.setImage(bad.bytes);
        module->stopMonitor();
        module->device()->refresh();
        window->btDownloadClick();
        EXPECT_EQ(window->PageControl->count(), tabs + 1) << c.name;
        ASSERT_EQ(prompts.messages.size(), 1u) << c.name;
        EXPECT_EQ(prompts.messages[0].text, "Data in device are corrupted");
        module->stopMonitor();
        // Checked after both downloads, so neither the good nor the corrupted one may leave a
        // file.
        EXPECT_TRUE(folderEntries(folder).empty()) << c.name;
    }
}

using ProgramRun = app::test::AppTest;

TEST_F(ProgramRun, WithAGroupWritableWorkFolderTheProgramRunsWithoutALog)
{
    // Folder and mode have to be in place before initProgram, so that the start already meets
    // them.
    fs::create_directories(home / "state/Verdolux");
    ::chmod((home / "state/Verdolux").c_str(), 0770);
    initProgram();
    createForms();
    destroyForms();
    doneProgram();
    EXPECT_TRUE(folderEntries(home / "state/Verdolux").empty());
}

// Names from the device and texts from a document file are shown as they are and never name a file.
TEST_F(HostileInput, MarkupAndPathPiecesInNamesAreShownAsPlainText)
{
    const std::string identity = "Verdolux-<b>x</b><img src=../../etc/passwd>";
    Config config;
    config.identity = identity;
    Simulator sim(config);
    connect(sim, identity);
    window->attachDevice(); // a refresh
    EXPECT_EQ(window->panels[0]->text().toStdString(), "Device: " + identity);
    EXPECT_EQ(window->panels[0]->textFormat(), Qt::PlainText);
    // Either folder may be missing, and the recursive iterator would throw on it. Looking for '<'
    // is enough: used as a path, the identity would break at its slashes, and its first part,
    // "Verdolux-<b>x<", still has the character.
    for (const char* folder : {"state", "data"}) {
        if (!fs::exists(home / folder))
            continue;
        for (const auto& e : fs::recursive_directory_iterator(home / folder))
            EXPECT_EQ(e.path().filename().string().find('<'), std::string::npos) << e.path();
    }

    const std::string note = "<b>note</b><img src=/etc/passwd>";
    const std::string description = "<i>../../leaf</i>";
    ImageBuilder image;
    image.time(2024, 5, 1, 10, 0, 0).ft(100, 10);
    ko::Ref<verdolux::TVerdoluxRecord16> record(new verdolux::TVerdoluxRecord16(image.bytes, nullptr));
    record->note = note;
    record->setDescription(0, description);
    const std::string file = home / "<b>doc&amp;.dat";
    record->saveTo(file.c_str());
    prompts.files = {file};
    window->btOpenClick();
    ASSERT_EQ(window->PageControl->count(), 1);
    auto* opened = dynamic_cast<TVerdoluxForm16*>(window->PageControl->widget(0));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->windowTitle().toStdString(), file);
    // the tab shows the name whole: its '&' does not mark a keyboard shortcut
    EXPECT_EQ(window->PageControl->tabText(0).toStdString(), home / "<b>doc&&amp;.dat");

    EXPECT_EQ(opened->notes()->toPlainText().toStdString(), note);
    ASSERT_EQ(opened->datasetList().size(), 1u);
    EXPECT_EQ(opened->datasetList()[0]->description(), description); // drawn as text into its cell
    EXPECT_FALSE(fs::exists(home / "leaf"));

    // The exit handler is called by hand, as no focus change takes place here. The edit makes
    // closing ask, and the answer No closes without saving.
    opened->notes()->setPlainText("edited");
    opened->NotesExit();
    prompts.answers = {ui::Answer::No};
    window->meCloseAllClick();
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_EQ(prompts.messages.back().text, "Save data \"" + file + "\""); // the name as it is
}

} // namespace
