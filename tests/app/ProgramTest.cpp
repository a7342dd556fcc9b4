/*
 * Starts and ends the program inside the test process and checks what that leaves behind: the log,
 * the lock, the forms and the messages asked. A full run calls initProgram, createForms,
 * destroyForms and doneProgram in this order, and a start that succeeded must be ended by
 * doneProgram, since the lock is held until then. The forms are reached through global pointers,
 * which are valid only between createForms and destroyForms. Other tests make just a TData or a
 * single form. Files lie under the fixture's home folder.
 */
#include "app/Program.h"
#include "app/AppFixture.h"
#include "app/Wsabout.h"
#include "app/Wsdata.h"
#include "app/Wsgeneral.h"
#include "app/Wsmain.h"
#include "app/Wsunknprotocol.h"
#include "formula/Koformulalist.h"

#include "support/Files.h"
#include "support/LogCapture.h"
#include "ui/Ending.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace {

using app::test::AppTest;

// The least a part can be: a default protocol and no part before it, enough to ask for an unknown
// protocol.
class TNoPart final : public verdolux::TProtocolPart {
public:
    const verdolux::TProtocol& partProtocol() const override { return protocol; }
    const verdolux::TProtocolPart* previousPart() const override { return nullptr; }
    verdolux::TProtocol protocol;
};

TEST_F(AppTest, LogAfterStartAndExit)
{
    initProgram();
    createForms();
    ASSERT_TRUE(fmMain && fmGeneral && fmAbout && fmUnknProtocol);
    EXPECT_EQ(fmMain->panels[0]->text(), "Device: Not Connected");
    EXPECT_FALSE(fmMain->isVisible());
    EXPECT_FALSE(fmGeneral->isVisible() || fmAbout->isVisible() || fmUnknProtocol->isVisible());
    // an unknown protocol makes and discards the form and gets no formulas
    TNoPart part;
    EXPECT_EQ(verdolux::TFormulaList::instance()->askUnknown(part), nullptr);
    destroyForms();
    EXPECT_EQ(fmMain, nullptr);
    // With the forms gone, no callback may stay behind that could still make use of them.
    EXPECT_FALSE(verdolux::TFormulaList::instance()->onUnknown);
    doneProgram();

    std::string log = vltest::readFile(home / "state/Verdolux/logfile.log");
    EXPECT_EQ(log.rfind("LogFile created: ", 0), 0u) << log;
    std::string selfTest = "TNumerix::evaluate -> 5-2*1-3*1\n";
    auto engine = log.find(selfTest);
    ASSERT_NE(engine, std::string::npos) << log;
    auto postfix = log.find("postfix -> ", engine + selfTest.size());
    auto init = log.find("init synchronize\n");
    ASSERT_NE(postfix, std::string::npos);
    EXPECT_GT(init, postfix);
    const std::string end = "done synchronize\nLogFile terminated";
    // Guards the substr below: with a shorter log the unsigned subtraction would wrap round and
    // substr would throw.
    ASSERT_GE(log.size(), end.size());
    EXPECT_EQ(log.substr(log.size() - end.size()), end) << log;
}

TEST_F(AppTest, TheLogNamesTheProtocolCatalogueWithOrWithoutOne)
{
    LogCapture log;
    const std::string catalogue = home / "config/protocols.xml";
    TData(nullptr, home.path()); // looks for the catalogue as it is made
    EXPECT_EQ(log.take(), "TData -> no protocol catalogue at " + catalogue + "\n");
    std::filesystem::create_directories(home / "config");
    std::ofstream(catalogue) << "<?xml version='1.0'?><PROTOCOLS></PROTOCOLS>";
    TData(nullptr, home.path()); // looks for the catalogue as it is made
    EXPECT_EQ(log.take(), "TData -> protocol catalogue " + catalogue + "\n");
}

TEST_F(AppTest, ACatalogueThatCannotBeReadLeavesItEmptyWithOneWarning)
{
    const std::string catalogue = home / "config/protocols.xml";
    std::filesystem::create_directories(home / "config");
    std::filesystem::create_directories(home / "protocols");
    const char* const unreadable[] = {
        "<!DOCTYPE x [<!ENTITY a 'b'>]><PROTOCOLS/>",
        "<PROTOCOLS><P numerix='a.xml' binary='a.pbin' name='A'>",
        "<PROTOCOLS><P numerix='../../etc/passwd' binary='a.pbin' name='A'/><!--x--></PROTOCOLS>",
    };
    for (const char* text : unreadable) {
        SCOPED_TRACE(text);
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before TData reads it.
        std::ofstream(catalogue) << text;
        LogCapture log;
        EXPECT_NO_THROW(TData(nullptr, home.path()));
        const std::string logged = log.take();
        // The first two texts spoil the catalogue as a whole and must give the warning. The third
        // is well formed and only its numerix path climbs out of the folder, so that warning must
        // not appear for it.
        const bool whole = std::string(text).find("etc/passwd") == std::string::npos;
        EXPECT_EQ(logged.find("TData -> warning: the protocol catalogue cannot be read") != std::string::npos, whole)
            << logged;
        EXPECT_TRUE(prompts.messages.empty());
    }
}

TEST_F(AppTest, WithoutAUsableWorkFolderTheProgramRunsWithoutALog)
{
    // the work folder may not be a symlink
    std::filesystem::create_directories(home / "elsewhere");
    std::filesystem::create_directories(home / "state");
    std::filesystem::create_directory_symlink(home / "elsewhere", home / "state/Verdolux");
    initProgram();
    createForms();
    destroyForms();
    doneProgram();
    // A log here would mean that the start had followed the link.
    EXPECT_FALSE(std::filesystem::exists(home / "elsewhere/logfile.log"));
}

TEST_F(AppTest, ASecondCopyEndsAndLeavesTheFirstCopysLogAlone)
{
    const auto logFile = home / "state/Verdolux/logfile.log";
    ASSERT_TRUE(initProgram());
    createForms();
    ko::logPrint("first copy before\n");
    // the same start as a second process makes: its own open of the lock file
    EXPECT_FALSE(initProgram());
    // Both opens come from this one process, so the refusal needs a lock that belongs to the open
    // file; one owned by the process, such as fcntl's, would be granted again.
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Verdolux is already running."});
    ko::logPrint("first copy after\n");
    std::string log = vltest::readFile(logFile);
    EXPECT_EQ(log.rfind("LogFile created: ", 0), 0u) << log;
    EXPECT_NE(log.find("first copy before\nfirst copy after\n"), std::string::npos) << log;
    // A start that gets past the lock moves the old log to this name, as the end of the test
    // shows.
    EXPECT_FALSE(std::filesystem::exists(logFile + ".1"));
    destroyForms();
    doneProgram();

    // the lock goes with the copy that held it: the next start runs, and keeps the last log
    ASSERT_TRUE(initProgram());
    doneProgram();
    EXPECT_NE(vltest::readFile(logFile + ".1").find("first copy after\n"), std::string::npos);
}

TEST_F(AppTest, AFifoAtTheLockOrTheLogNameNeitherBlocksNorStopsTheStart)
{
    const std::string work = home / "state/Verdolux";
    std::filesystem::create_directories(work);
    ::chmod(work.c_str(), 0700);
    for (const char* fixed : {"verdolux.lock", "logfile.log"}) {
        SCOPED_TRACE(fixed);
        // mkfifo fails where the name exists, and the first round leaves a log behind.
        std::filesystem::remove(work + "/logfile.log");
        const std::string path = work + "/" + fixed;
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        ASSERT_TRUE(initProgram());
        createForms();
        destroyForms();
        doneProgram();
        EXPECT_TRUE(std::filesystem::is_fifo(path));
        // With the pipe at the log's name there is no log to read, and opening the pipe for
        // reading would wait for a writer.
        if (std::string(fixed) == "verdolux.lock") {
            EXPECT_NE(vltest::readFile(work + "/logfile.log").find("verdolux.lock not used"), std::string::npos);
        }
        std::filesystem::remove(path);
    }
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(AppTest, AboutBoxShowsNameAndVersion)
{
    TfmAbout about;
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.lbName->text(), "test_app");
    EXPECT_FALSE(about.lbVersion->text().isEmpty());
    EXPECT_EQ(about.lbName->textFormat(), Qt::PlainText);
}

TEST_F(AppTest, UnknownProtocolForm)
{
    TfmUnknProtocol form;
    EXPECT_EQ(form.windowTitle(), "Unknown protocol");
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    // Cancel gives 2, where QDialog::Rejected is 0, so a caller can't compare with that; OK gives
    // 1, as QDialog::Accepted does.
    form.btCancel->click();
    EXPECT_EQ(form.result(), 2);
    form.btOk->click();
    EXPECT_EQ(form.result(), 1);
}

} // namespace

// An end request rejects a dialog that holds the program in its event loop (settings, about, a file
// dialog), as it closes the message boxes.
TEST_F(AppTest, AnEndRequestClosesAnOpenDialog)
{
    QDialog dialog;
    // Set before exec(), which blocks; the timer fires inside the dialog's own event loop.
    QTimer::singleShot(100, [] { requestEnd(); });
    QElapsedTimer shown;
    shown.start();
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_LT(shown.elapsed(), 5000);
    EXPECT_TRUE(ui::isEnding());
    // The ending outlasts this test, and while it holds ScriptedPrompts takes its answers from it,
    // so later tests in the process need it taken back.
    ui::cancelEnding();
}
