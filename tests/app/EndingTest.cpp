// The program asked to end, by a close of its window or by SIGTERM, in each state that waits for a device,
// a server or the user: it ends within about two seconds with the device's own timings and the longest
// time-out, and the ending changes nothing on the device. In the shutdown rows the close has ended the
// message loop while a busy device is identified; the time runs from the start of the shutdown, during
// which the SIGTERM of the second row comes.
#include "app/DeviceWindow.h"
#include "app/HttpsServer.h"
#include "app/Program.h"
#include "app/online/Wsonlineform.h"
#include "library/IniRegistry.h"
#include "platform/Paths.h"
#include "ui/TermSignals.h"

#include <QAction>
#include <QApplication>
#include <QRadioButton>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <thread>

#include <unistd.h>

using namespace verdolux;
using namespace std::chrono_literals;
using verdolux::devsim::Fault;
using verdolux::devsim::Simulator;
using Clock = std::chrono::steady_clock;

namespace {

enum class State { identifying, downloading, erasing, onlineCommand, serverDownload, alreadyRunning, shutdown };
enum class Request { close, sigterm };

struct Row {
    const char* name;
    State state;
    Request request;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::vector<Row> rows()
{
    const std::pair<const char*, State> states[] = {
        {"BusyDeviceIdentified", State::identifying},
        {"Download", State::downloading},
        {"Erase", State::erasing},
        {"OnlineCommandWaitsForThePort", State::onlineCommand},
        {"ServerTrickles", State::serverDownload},
        {"AlreadyRunningMessage", State::alreadyRunning},
        {"Shutdown", State::shutdown},
    };
    std::vector<Row> out;
    static std::vector<std::string> names; // the rows point into it
    names.reserve(std::size(states) * 2);
    for (const auto& [name, state] : states)
        for (Request request : {Request::close, Request::sigterm}) {
            names.push_back(std::string(name) + (request == Request::close ? "_Close" : "_Sigterm"));
            out.push_back({names.back().c_str(), state, request});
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

std::vector<unsigned char> deviceImage()
{
    vltest::ImageBuilder b;
    for (int i = 0; b.bytes.size() < 600; ++i)
        b.time(2024, 5, 1, 10, i / 60, i % 60).ft(100 + i, 10);
    return b.bytes;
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

    // The request: the user closes the window in front (the main window, or the box shown before it), or
    // the system asks the process to end.
    void request(Request r)
    {
        requestedAt = Clock::now();
        requested = true;
        if (r == Request::sigterm)
            ::kill(::getpid(), SIGTERM);
        else if (QWidget* box = QApplication::activeModalWidget())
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
    config.image = deviceImage();
    Simulator sim(config);
    realDevice();
    window->show();
    if (row.state != State::alreadyRunning)
        connect(sim, "Verdolux-VL100");

    auto received = [&](const char* command) {
        for (const auto& r : sim.received())
            if (r.command.starts_with(command))
                return true;
        return false;
    };
    std::size_t before = 0; // the commands the device had received before the request
    std::function<bool()> reached = [] { return true; };
    std::function<void()> command = [] {};
    ko::test::ScopedEnv noProxy("no_proxy", "127.0.0.1");
    std::unique_ptr<app::test::TestServer> server;
    bool started = true;
    int otherCopy = -1; // the work folder's lock that another copy holds
    switch (row.state) {
    case State::downloading:
        sim.inject("MR", Fault::stall(100, 30s));
        command = [&] { window->btDownloadClick(); };
        reached = [&] { return received("MR"); };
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
        // a box that nothing closes is closed after 10 s, so that the test ends
        QTimer::singleShot(10000, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        break;
    }
    }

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
        ui::setPrompts(&prompts);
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
}

INSTANTIATE_TEST_SUITE_P(Ending, Ending, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& test) { return std::string(test.param.name); });

} // namespace
