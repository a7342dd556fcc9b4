// The program asked to end, by a close of its window or by SIGTERM, in each state that waits for a device,
// a server or the user: it ends within about two seconds with the device's own timings and the longest
// time-out, and the ending changes nothing on the device. In the shutdown rows the close has ended the
// message loop while a busy device is identified; the time runs from the start of the shutdown, during
// which the SIGTERM of the second row comes. A message box that nobody answers closes with its safe
// answer, one asked for afterwards gives it at once; the question to save a document still waits for the
// user. The rows with real boxes show them offscreen; their "user" answers the save question after
// 300 ms, and any other box only after 10 s (then with Yes where it has one).
#include "app/DeviceWindow.h"
#include "app/HttpsServer.h"
#include "app/Program.h"
#include "app/Wsexport16.h"
#include "app/online/Wsonlineform.h"
#include "library/IniRegistry.h"
#include "platform/Paths.h"
#include "support/Files.h"
#include "ui/TermSignals.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>

#include <unistd.h>

using namespace verdolux;
using namespace std::chrono_literals;
using verdolux::devsim::Fault;
using verdolux::devsim::Simulator;
using Clock = std::chrono::steady_clock;

namespace {

enum class State {
    identifying,
    downloading,
    downloading64KiB,
    erasing,
    onlineCommand,
    serverDownload,
    alreadyRunning,
    shutdown,
    eraseQuestion,       // Erase's confirmation shows
    firmwareQuestion,    // the firmware's first OkCancel warning shows
    firmwareDataLost,    // "All data will be lost" shows
    downloadCorrupted,   // the download's warning shows
    gpsAttachOutcome,    // the GPS attach's information shows, over a modified document
    exportNothingTicked, // the export's warning shows, over a modified document
    saveQuestion,        // no command: the close asks to save the modified document
};
enum class Request { close, sigterm };

struct Row {
    const char* name;
    State state;
    Request request;
    bool realBoxes; // QMessageBox offscreen instead of the scripted prompts
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::vector<Row> rows()
{
    struct Kind {
        const char* name;
        State state;
        bool realBoxes = false;
    };
    const Kind states[] = {
        {"BusyDeviceIdentified", State::identifying},
        {"Download", State::downloading},
        {"Download64KiBRealBoxes", State::downloading64KiB, true},
        {"Erase", State::erasing},
        {"OnlineCommandWaitsForThePort", State::onlineCommand},
        {"ServerTrickles", State::serverDownload},
        {"AlreadyRunningMessage", State::alreadyRunning},
        {"Shutdown", State::shutdown},
        {"EraseQuestion", State::eraseQuestion},
        {"EraseQuestionRealBox", State::eraseQuestion, true},
        {"FirmwareQuestion", State::firmwareQuestion},
        {"FirmwareAllDataLost", State::firmwareDataLost},
        {"DownloadCorruptedWarning", State::downloadCorrupted},
        {"DownloadCorruptedWarningRealBox", State::downloadCorrupted, true},
        {"GpsAttachInformation", State::gpsAttachOutcome},
        {"ExportWarning", State::exportNothingTicked},
        {"SaveQuestion", State::saveQuestion},
        {"SaveQuestionRealBox", State::saveQuestion, true},
    };
    std::vector<Row> out;
    static std::vector<std::string> names; // the rows point into it
    names.reserve(std::size(states) * 2);
    for (const Kind& kind : states)
        for (Request request : {Request::close, Request::sigterm}) {
            names.push_back(std::string(kind.name) + (request == Request::close ? "_Close" : "_Sigterm"));
            out.push_back({names.back().c_str(), kind.state, request, kind.realBoxes});
        }
    return out;
}

// What a device keeps after the command is gone: its memory, its firmware, its settings.
bool changesTheDevice(const std::string& command)
{
    for (const char* c : {"ME", "RB", "PE", "PW", "PC", "RN", "DS", "RP"})
        if (command.starts_with(c))
            return true;
    return false;
}

std::vector<unsigned char> deviceImage(std::size_t size = 600)
{
    vltest::ImageBuilder b;
    for (int i = 0; b.bytes.size() < size; ++i)
        b.time(2024, 5, 1 + i / 86400 % 28, i / 3600 % 24, i / 60 % 60, i % 60).ft(100 + i % 900, 10);
    return b.bytes;
}

// The real box showing whose text starts so, or null.
QMessageBox* boxShowing(const std::string& text)
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->isVisible() && box->text().toStdString().starts_with(text) ? box : nullptr;
}

class Ending : public app::test::DeviceWindowTest, public ::testing::WithParamInterface<Row> {
protected:
    Ending() : timeOut_(commTimeOut.load()) {}
    ~Ending() override
    {
        fmMain = nullptr;
        commTimeOut = timeOut_;
    }

    // The device module as the program makes it: the link's own timings, the longest time-out.
    void realDevice()
    {
        module.reset();
        ko::platform::IniRegistry(ko::platform::IniRegistry::kKey, settingsFile())
            .writeInteger("Config", "TimeOut", 20);
        module = std::make_unique<TDevice>(
            nullptr, std::make_unique<ko::platform::FixedPortLister>(std::vector<std::string>{}), settingsFile());
        module->isMemoryErase = [this] { return general->isMemoryErase(); };
        window->attachDevice();
    }

    // The request: the main window closes (the user's close, or a logout's, which reaches it under a box
    // too), or the user closes the box shown before it, or the system asks the process to end.
    void request(Request r)
    {
        requestedAt = Clock::now();
        requested = true;
        if (r == Request::sigterm)
            ::kill(::getpid(), SIGTERM);
        else if (QWidget* box = QApplication::activeModalWidget(); box && !fmMain)
            box->close();
        else
            window->close();
    }

    // What the program does after its message loop: the forms go, the device module before the window.
    void shutDown()
    {
        window->closeDocuments();
        window->closeOnlineForm();
        module->onStateChange = nullptr;
        module.reset();
        window.reset();
    }

    // the log so far
    std::string logText()
    {
        ko::logClose();
        std::string text = vltest::readFile(home / "app.log");
        ko::logOpen((home / "app.log").c_str());
        return text;
    }

    Clock::time_point requestedAt{};
    bool requested = false;

private:
    int timeOut_;
};

TEST_P(Ending, WithinTwoSecondsAndTheDeviceUnchanged)
{
    const Row& row = GetParam();
    ui::TermSignals termSignals(requestEnd);
    fmMain = window.get();
    devsim::Config config;
    config.image = deviceImage(row.state == State::downloading64KiB ? 65000 : 600);
    if (row.state == State::downloadCorrupted) // a record id the parser does not know
        config.image.insert(config.image.end(), 24, 0xC8);
    Simulator sim(config);
    realDevice();
    window->show();
    if (row.state != State::alreadyRunning)
        connect(sim, "Verdolux-VL100");
    if (row.state == State::gpsAttachOutcome || row.state == State::exportNothingTicked ||
        row.state == State::saveQuestion)
        openDocument(); // modified: the close asks to save it
    if (row.realBoxes)
        ui::setPrompts(nullptr);

    auto received = [&](const char* command) {
        for (const auto& r : sim.received())
            if (r.command.starts_with(command))
                return true;
        return false;
    };
    std::size_t before = 0; // the commands the device had received before the request
    std::function<bool()> reached = [] { return true; };
    std::function<void()> command = [] {};
    // the message nobody answers, and the answer the ending gives it; the outcome the ending tells
    std::string unanswered;
    ui::Answer safe = ui::Answer::Ok;
    std::string told;
    ko::test::ScopedEnv noProxy("no_proxy", "127.0.0.1");
    ko::test::ScopedEnv nobody("USER", "vltest-nobody"); // no media of a real user take part
    std::unique_ptr<app::test::TestServer> server;
    bool started = true;
    int otherCopy = -1; // the work folder's lock that another copy holds
    switch (row.state) {
    case State::downloading: sim.inject("MR", Fault::stall(100, 30s)); [[fallthrough]];
    case State::downloading64KiB:
        command = [&] { window->btDownloadClick(); };
        reached = [&] { return received("MR"); };
        told = "Download stopped because the program is closing. Nothing was erased.";
        break;
    case State::erasing:
        prompts.answers = {ui::Answer::Yes};
        sim.inject("ME", Fault::silence());
        command = [&] { window->meEraseClick(); };
        reached = [&] { return received("ME"); };
        break;
    case State::identifying:
    case State::shutdown:
        // a busy device answers only "WH": the identification waits TimeOut for each other answer
        sim.setBusy(true);
        command = [&] { window->meDeviceIDClick(); };
        reached = [&] { return received("VE"); };
        break;
    case State::onlineCommand: {
        window->meOnlineControlClick();
        auto* online = dynamic_cast<TFormOnLine*>(window->onlineForm);
        ASSERT_NE(online, nullptr);
        // the presence check waits for a silent device with the port locked
        sim.inject("WH", Fault::silence(), -1);
        module->startMonitor();
        sim.clearReceived();
        ASSERT_TRUE(sim.waitReceived(1, 10s));
        for (auto* button : online->findChildren<QRadioButton*>())
            if (!button->isChecked()) {
                button->click(); // its command waits for the port
                break;
            }
        break;
    }
    case State::serverDownload: {
        server = std::make_unique<app::test::TestServer>("local");
        app::test::TestServer::Reply trickle;
        trickle.pieces.assign(1000, "x"); // 50 s
        server->set("/update/emergency.bin", trickle);
        ko::platform::IniRegistry settings(ko::platform::IniRegistry::kKey, settingsFile());
        settings.writeString("Config", "UpdateHost", server->host());
        settings.writeString("Config", "UpdateCAFile", app::test::certificates().cert("local"));
        command = [&] { window->UpdateFirmvareviaHalvornserverClick(); };
        reached = [&] { return !server->requests().empty(); };
        break;
    }
    case State::alreadyRunning: {
        // another copy holds the work folder: the start shows its message in a real box
        otherCopy = ko::platform::lockPrivateFile(ko::platform::Paths::workDir() + "/verdolux.lock");
        ASSERT_GE(otherCopy, 0);
        ui::setPrompts(nullptr);
        fmMain = nullptr; // the start makes it after the lock
        command = [&] { started = initProgram(); };
        reached = [] { return QApplication::activeModalWidget() != nullptr; };
        break;
    }
    case State::eraseQuestion:
        unanswered = "Erase all measurements on the device?";
        safe = ui::Answer::No;
        command = [&] { window->meEraseClick(); };
        break;
    case State::firmwareQuestion:
        unanswered = "Incorect use of this function";
        safe = ui::Answer::Cancel;
        command = [&] { window->meUpdateFirmwareClick(); };
        break;
    case State::firmwareDataLost:
        prompts.answers = {ui::Answer::Ok}; // proceed with caution
        prompts.files = {home / "VL000001.bxn"};
        unanswered = "All data will be lost";
        safe = ui::Answer::Cancel;
        command = [&] { window->meUpdateFirmwareClick(); };
        break;
    case State::downloadCorrupted:
        unanswered = "Data in device are corrupted";
        command = [&] { window->btDownloadClick(); };
        break;
    case State::gpsAttachOutcome:
        std::filesystem::create_directories(home / "card");
        std::ofstream(home / "card/gpslog.dat") << "<?xml version=\"1.0\"?><gpx/>";
        ko::platform::IniRegistry(ko::platform::IniRegistry::kKey, settingsFile())
            .writeString("Config", "GPSRoots", home / "card");
        unanswered = "GPS file with information is Empty";
        command = [&] { window->meAttachGPSFileClick(); };
        break;
    case State::exportNothingTicked:
        prompts.files = {home / "export.txt"};
        unanswered = "Nothing was exported";
        command = [&] {
            // Ok with the dialog as it comes: no kind of dataset ticked
            QTimer::singleShot(0, [] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* dialog = qobject_cast<TfmExport16*>(w); dialog && dialog->isVisible())
                        dialog->btOkClick();
            });
            window->meExportClick();
        };
        break;
    case State::saveQuestion: break;
    }
    const bool modified = window->PageControl->count() > 0;
    if (modified)
        prompts.answers.push_back(ui::Answer::No); // to the save question: the user closes without saving
    if (!unanswered.empty()) {
        prompts.holdUntilEnding = unanswered;
        reached = [&] { return row.realBoxes ? boxShowing(unanswered) != nullptr : prompts.holding; };
    }

    // The user of the real boxes: the save question is answered No once it has shown 300 ms; another box
    // is answered after 10 s, with Yes where it has one (a box that nothing closed keeps the program).
    QTimer user;
    QMessageBox* seen = nullptr;
    Clock::time_point seenAt{};
    bool saveQuestionStayed = false;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (box != seen) {
            seen = box;
            seenAt = Clock::now();
        }
        const bool save = box->text().startsWith("Save data");
        if (Clock::now() - seenAt < (save ? 300ms : 10s))
            return;
        saveQuestionStayed = saveQuestionStayed || save;
        QAbstractButton* answer = box->button(save ? QMessageBox::No : QMessageBox::Yes);
        if (!answer)
            answer = box->buttons().front();
        answer->click();
    });
    if (row.realBoxes || row.state == State::alreadyRunning)
        user.start(10);

    // the request comes 200 ms after the state was reached
    QTimer trigger;
    Clock::time_point reachedAt{};
    QObject::connect(&trigger, &QTimer::timeout, [&] {
        if (reachedAt == Clock::time_point{} && reached())
            reachedAt = Clock::now();
        if (reachedAt != Clock::time_point{} && Clock::now() - reachedAt >= 200ms && !requested) {
            trigger.stop();
            before = sim.received().size();
            if (row.state == State::shutdown) { // the close that ends the message loop; the request comes after
                requested = true;
                window->close();
            } else {
                request(row.request);
            }
        }
    });
    trigger.start(10);
    command();
    ASSERT_TRUE(app::test::pumpUntil([&] { return requested; }));
    if (row.state == State::alreadyRunning) {
        EXPECT_FALSE(started) << "the start went on";
        ::close(otherCopy);
    } else {
        // the program's message loop ends once its window has closed
        EXPECT_TRUE(app::test::pumpUntil([&] { return !window->isVisible(); }));
        std::thread late; // during the shutdown, a request finds the program ending already
        if (row.state == State::shutdown) {
            requestedAt = Clock::now();
            if (row.request == Request::sigterm)
                late = std::thread([] { ::kill(::getpid(), SIGTERM); });
        }
        shutDown();
        if (late.joinable())
            late.join();
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - requestedAt);
    ui::setPrompts(&prompts);
    std::cout << row.name << " ended " << took.count() << " ms after the request\n";
    RecordProperty("endedMs", int(took.count()));
    EXPECT_LE(took, 2s);

    const auto commands = sim.received();
    for (std::size_t i = before; i < commands.size(); ++i) {
        // a command the user gave before the request may still go out; the ending adds none
        if (row.state != State::onlineCommand || !commands[i].command.starts_with("DS")) {
            EXPECT_FALSE(changesTheDevice(commands[i].command)) << commands[i].command;
        }
    }
    if (row.state != State::erasing) {
        EXPECT_EQ(sim.image(), config.image) << "the measurements are still in the device";
    }
    EXPECT_TRUE(sim.firmware().empty());

    // the boxes: what the ending answered, and the save question the user answered
    static const char* const answerNames[] = {"Ok", "Cancel", "Yes", "No", "No to All"};
    const std::string log = logText();
    auto answeredByEnding = [&](const std::string& text, ui::Answer answer) {
        if (row.realBoxes)
            return log.find("The program is ending: \"" + text) != std::string::npos &&
                   log.find(std::string("\" answered ") + answerNames[int(answer)] + "\n") != std::string::npos;
        for (const auto& m : prompts.messages)
            if (m.text.starts_with(text))
                return m.byEnding && m.answer == answer;
        return false;
    };
    if (!unanswered.empty()) {
        EXPECT_TRUE(answeredByEnding(unanswered, safe)) << unanswered;
    }
    if (!told.empty()) {
        EXPECT_TRUE(answeredByEnding(told, ui::Answer::Ok)) << told;
        EXPECT_NE(log.find(told), std::string::npos) << "the outcome is logged";
    }
    if (row.realBoxes && modified) {
        EXPECT_TRUE(saveQuestionStayed) << "the save question waits for the user";
    } else if (modified) {
        const auto& m = prompts.messages;
        const auto asked =
            std::find_if(m.begin(), m.end(), [](const auto& x) { return x.text.starts_with("Save data"); });
        ASSERT_NE(asked, m.end()) << "the save question is asked";
        EXPECT_FALSE(asked->byEnding) << "the user answers the save question";
    }
}

INSTANTIATE_TEST_SUITE_P(Ending, Ending, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& test) { return std::string(test.param.name); });

} // namespace

namespace {

// Holds the simulated device at the first command it receives that starts with the armed text, before it
// answers it, until released.
class Latch {
public:
    void arm(std::string command)
    {
        std::lock_guard guard(mutex_);
        command_ = std::move(command);
    }
    // Config::onReceived, on the simulator's thread
    void onReceived(const devsim::Received& r)
    {
        std::unique_lock guard(mutex_);
        if (command_.empty() || reached_ || !r.command.starts_with(command_))
            return;
        reached_ = true;
        released_.wait(guard, [this] { return free_; });
    }
    bool reached()
    {
        std::lock_guard guard(mutex_);
        return reached_;
    }
    void release()
    {
        {
            std::lock_guard guard(mutex_);
            free_ = true;
        }
        released_.notify_all();
    }
    // declared after the simulator: its thread is let go before the simulator joins it
    struct Releaser {
        Latch& latch;
        ~Releaser() { latch.release(); }
    };

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::string command_;
    bool reached_ = false;
    bool free_ = false;
};

// The presence checks whose "WH" the program's end refused, so far
int refusedChecks(const std::string& log)
{
    int n = 0;
    for (auto at = log.find("WH: \n"); at != std::string::npos; at = log.find("WH: \n", at + 1))
        ++n;
    return n;
}

// Where in a download with its erase the end request comes.
enum class Step {
    blocks,      // the device holds a block's answer
    beforeErase, // the document has opened, the erase has not begun
    eraseML,     // the device holds the answer to the erase's "ML"
    eraseStatus, // the device holds the status of the erase's "ME"
    noRequest,   // no request: the user only looks at the other tab while the erase runs
};

struct DownloadRow {
    const char* name;
    Step step;
    bool tabChange; // the user shows the other document's tab at that moment
};

void PrintTo(const DownloadRow& row, std::ostream* out) { *out << row.name; }

class EndOfADownload : public app::test::DeviceWindowTest, public ::testing::WithParamInterface<DownloadRow> {
protected:
    std::string log() const { return vltest::readFile(home / "app.log"); }
};

// Nothing that changes the device leaves after the request, whatever step it finds; what became of the
// erase belongs to the downloaded document, whichever tab shows, and only its save question says it.
TEST_P(EndOfADownload, NoEraseAfterTheRequestAndTheNoteOnTheDownloadedDocument)
{
    const DownloadRow& row = GetParam();
    Latch latch;
    devsim::Config config;
    config.image = deviceImage();
    config.onReceived = [&](const devsim::Received& r) { latch.onReceived(r); };
    Simulator sim(config);
    Latch::Releaser releaser{latch};
    window->show();
    connect(sim, "Verdolux-VL100");
    openDocument(); // the other document, modified: the close asks to save it
    const bool erased = row.step == Step::eraseStatus || row.step == Step::noRequest;

    Clock::time_point requestedAt = Clock::time_point::max();
    auto request = [&] {
        if (requestedAt != Clock::time_point::max())
            return;
        requestedAt = Clock::now();
        if (row.tabChange)
            window->PageControl->setCurrentIndex(0);
        if (row.step != Step::noRequest)
            window->close();
    };
    QTimer atLatch;
    QObject::connect(&atLatch, &QTimer::timeout, [&] {
        if (!latch.reached())
            return;
        atLatch.stop();
        request();
        if (row.step != Step::blocks) // the device answers now; a held block is cut by the ending
            latch.release();
    });
    switch (row.step) {
    case Step::blocks: latch.arm("MR"); break;
    case Step::eraseML: latch.arm("ML"); break; // the download itself asks none
    case Step::eraseStatus:
    case Step::noRequest: latch.arm("ME"); break;
    case Step::beforeErase:
        QObject::connect(window->PageControl, &QTabWidget::currentChanged, [&](int index) {
            if (index == 1)
                request();
        });
        break;
    }
    atLatch.start(5);
    prompts.answers = {ui::Answer::No, ui::Answer::No}; // to the save questions
    window->btDownloadClick();
    if (row.step == Step::noRequest) {
        EXPECT_EQ(window->PageControl->currentIndex(), 0) << "the other document shows";
        window->close();
    }
    EXPECT_FALSE(window->isVisible());

    for (const auto& r : sim.received()) {
        EXPECT_FALSE(r.at >= requestedAt && r.command == "ME") << "an erase after the request";
    }
    if (!erased) {
        EXPECT_EQ(sim.image(), config.image);
    }
    std::vector<std::string> expected;
    if (row.step == Step::blocks)
        expected.push_back("Download stopped because the program is closing. Nothing was erased.");
    if (row.step == Step::eraseML)
        expected.push_back("The device memory was not erased: the program is closing.");
    expected.push_back("Save data \"Untitled - 1\"");
    if (row.step != Step::blocks)
        expected.push_back(std::string("Save data \"Untitled - 2\"") +
                           (erased ? "? The device memory was erased: this document holds its only copy." : ""));
    EXPECT_EQ(texts(), expected);
    if (row.step == Step::beforeErase) {
        EXPECT_NE(log().find("The program is ending: the memory is not erased after the download\n"),
                  std::string::npos);
    }
    if (row.step == Step::eraseML) {
        EXPECT_NE(log().find("eraseAfterDownload -> the program is ending, memory not erased\n"), std::string::npos);
    }
}

std::vector<DownloadRow> downloadRows()
{
    static const std::pair<const char*, Step> steps[] = {{"DuringTheBlocks", Step::blocks},
                                                         {"BetweenTheDownloadAndTheErase", Step::beforeErase},
                                                         {"DuringTheErasesML", Step::eraseML},
                                                         {"DuringTheWaitForTheEraseStatus", Step::eraseStatus}};
    static std::vector<std::string> names; // the rows point into it
    names.reserve(std::size(steps) * 2 + 1);
    std::vector<DownloadRow> out;
    for (const auto& [name, step] : steps)
        for (bool tabChange : {false, true}) {
            names.push_back(std::string(name) + (tabChange ? "_TabChanged" : ""));
            out.push_back({names.back().c_str(), step, tabChange});
        }
    out.push_back({"NoRequest_TabChangedDuringTheErase", Step::noRequest, true});
    return out;
}

INSTANTIATE_TEST_SUITE_P(EndOfADownload, EndOfADownload, ::testing::ValuesIn(downloadRows()),
                         [](const ::testing::TestParamInfo<DownloadRow>& test) {
                             return std::string(test.param.name);
                         });

class KeptProgram : public app::test::DeviceWindowTest {
protected:
    std::string log() const { return vltest::readFile(home / "app.log"); }
};

// A close during a download that the device holds, then Cancel at the save question after the user read
// it a while, the presence check running meanwhile with its exchanges refused: the device is still
// connected, the boxes ask again, and the next download reads and erases without a new Device ID.
TEST_F(KeptProgram, WorksOnWithTheDeviceAfterALongSaveQuestion)
{
    Latch latch;
    devsim::Config config;
    config.image = deviceImage();
    config.onReceived = [&](const devsim::Received& r) { latch.onReceived(r); };
    Simulator sim(config);
    Latch::Releaser releaser{latch};
    window->show();
    connect(sim, "Verdolux-VL100");
    openDocument();
    latch.arm("MR");
    QTimer atLatch;
    QObject::connect(&atLatch, &QTimer::timeout, [&] {
        if (latch.reached()) {
            atLatch.stop();
            window->close();
        }
    });
    atLatch.start(5);
    bool longEnough = false;
    prompts.onShow = [&](const std::string& text) {
        if (!text.starts_with("Save data"))
            return;
        // more refused checks than the misses after which a silent device counts as lost
        const int before = refusedChecks(log());
        longEnough =
            app::test::pumpUntil([&] { return refusedChecks(log()) >= before + 10 || module->deviceName().empty(); }) &&
            !module->deviceName().empty();
        latch.release();
    };
    prompts.answers = {ui::Answer::Cancel};
    window->btDownloadClick();
    prompts.onShow = nullptr;
    EXPECT_TRUE(longEnough);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Download stopped because the program is closing. Nothing was erased.",
                                                 "Save data \"Untitled - 1\""}));
    ASSERT_TRUE(window->isVisible());
    EXPECT_FALSE(ui::isEnding());
    ASSERT_EQ(module->deviceName(), "Verdolux-VL100");
    EXPECT_TRUE(
        app::test::pumpUntil([&] { return log().find("in step again after a missed answer") != std::string::npos; }));
    EXPECT_EQ(module->deviceName(), "Verdolux-VL100");
    EXPECT_EQ(window->panels[0]->text().toStdString(), "Device: Verdolux-VL100");

    prompts.messages.clear();
    window->btDownloadClick();
    EXPECT_EQ(window->PageControl->count(), 2);
    EXPECT_TRUE(sim.image().empty()) << "erased after the download";
    prompts.answers = {ui::Answer::No};
    window->meEraseClick();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_FALSE(prompts.messages[0].byEnding) << "the user answers boxes again";
}

} // namespace
