// Online Control through the main window against the simulated device: the menu opens the window the
// firmware offers, the user's changes reach the device, and the window docks to the main window.
#include "app/AppFixture.h"
#include "app/OnlineWidgets.h"
#include "app/Program.h"
#include "app/Wsmain.h"
#include "app/online/Wsonline11.h"
#include "app/online/Wsonlineform.h"
#include "device/Wsdevice.h"
#include "library/IniRegistry.h"
#include "tools/devsim/Simulator.h"
#include "ui/Text.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

using namespace verdolux;
using app::test::pumpUntil;

namespace {

using app::test::inBox;
using app::test::item;

// The program as it starts, connected to the simulator by Device ID.
class OnlineControl : public app::test::AppTest {
protected:
    // runTime: how long the device is busy after a protocol starts (a long run ends by finishRun)
    void start(const std::string& version, std::chrono::milliseconds runTime = std::chrono::hours(1))
    {
        devsim::Config config;
        config.version = version;
        config.image = {1, 0x2F, 0x40, 0x69, 0xE0}; // one time record: the device has data
        config.onReceived = onReceived;
        sim = std::make_unique<devsim::Simulator>(config);
        devsim::OnlineConfig online = devsim::demoOnline();
        online.runTime = runTime;
        sim->online().configure(online);
        ko::platform::IniRegistry().writeString("Config", "Port", sim->path());
        initProgram();
        createForms();
        fmMain->setGeometry(100, 50, 800, 600);
        fmMain->show();
        fmMain->meDeviceID->trigger();
        ASSERT_TRUE(pumpUntil([] {
            return fmMain->panels[0]->text() == "Device: Verdolux-VL100" && Device->state() == TDevice::kIdle &&
                   fmMain->meOnlineControl->isEnabled();
        })) << fmMain->panels[2]->text().toStdString();
    }
    void TearDown() override
    {
        destroyForms();
        doneProgram();
    }

    TFormOnLine* openOnline()
    {
        fmMain->meOnlineControl->trigger();
        return dynamic_cast<TFormOnLine*>(fmMain->onlineForm);
    }
    // what the device was told, without the presence checks and status questions
    std::vector<std::string> onlineCommands() const
    {
        std::vector<std::string> out;
        for (const auto& r : sim->received()) {
            const std::string name = r.command.substr(0, 2);
            if (name == "DI" || name == "GP" || name == "DS" || name == "RP")
                out.push_back(r.command);
        }
        return out;
    }
    bool commandsArrived(std::size_t count) const
    {
        return pumpUntil([&] { return onlineCommands().size() >= count; });
    }
    // where a window of this frame size docks in a mode (the main window in frame coordinates)
    // at the main window's right edge, clear of its status bar, inside the screen
    static QPoint dockedAt(int mode, QSize frame)
    {
        const QRect m = fmMain->frameGeometry();
        const QRect screen = fmMain->screen()->availableGeometry();
        const int statusTop = fmMain->StatusBar->mapToGlobal(QPoint(0, 0)).y();
        const int left = std::min(m.left() + m.width(), screen.right() + 1) - frame.width();
        const int top = mode == 2 ? m.top() + 20 : statusTop - frame.height();
        return {left, std::clamp(top, screen.top(), screen.bottom() + 1 - frame.height())};
    }

    std::unique_ptr<devsim::Simulator> sim;
    std::function<void(const devsim::Received&)> onReceived; // set before start: the simulator's thread calls it
};

TEST_F(OnlineControl, ChangesReachTheDeviceAndARunDisablesTheTabs)
{
    start("1.3.1.6");
    TFormOnLine* online = openOnline();
    ASSERT_NE(online, nullptr);
    EXPECT_TRUE(online->isVisible());
    ASSERT_EQ(online->PgCtrl->count(), 4);
    EXPECT_EQ(online->PgCtrl->tabText(0), "Switches");
    EXPECT_EQ(online->PgCtrl->tabText(3), "Protocols");
    auto switches = inBox<TRadioGroupOnline>(online->getSwitchTab());
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0]->title(), "LED");
    EXPECT_EQ(switches[1]->title(), "Beeper");
    auto protocols = inBox<TButtonOnline>(online->getProtocolTab());
    ASSERT_EQ(protocols.size(), 3u);
    EXPECT_EQ(ui::captionText(protocols[2]->text()), "LC");
    EXPECT_EQ(onlineCommands(), (std::vector<std::string>{"DI", "GP"}));

    item(switches[1], "On")->click();
    TExtraLE* light = nullptr;
    for (auto* e : online->getValueTab()->findChildren<TExtraLE*>())
        if (e->code == "LI")
            light = e;
    ASSERT_NE(light, nullptr);
    light->setText("75");
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(light, &out);
    TClockGroup* clock = online->getTimeTab()->clocks().at(0);
    clock->sync->click();
    clock->send->click();
    clock->date->setDate(QDate(2023, 7, 8));
    ASSERT_TRUE(commandsArrived(6));

    const std::vector<std::string> got = onlineCommands();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.begin() + 4),
              (std::vector<std::string>{"DSBE1", "DSLI75"})); // the bar's move; the exit sends nothing new
    EXPECT_EQ(got[4].substr(0, 4), "DSTM");                   // synchronized with the computer's clock
    EXPECT_EQ(got[4].size(), 16u);
    EXPECT_EQ(got[5].substr(0, 10), "DSTM230708");
    const auto items = sim->online().config().items;
    EXPECT_EQ(std::get<devsim::OnlineSwitch>(items[1]).state, 1);
    EXPECT_EQ(std::get<devsim::OnlineValue>(items[2]).value, 75);
    const auto& deviceClock = std::get<devsim::OnlineClock>(items[4]);
    EXPECT_EQ(std::make_tuple(deviceClock.year, deviceClock.month, deviceClock.day), std::make_tuple(2023, 7, 8));

    // the device reports itself busy while the protocol runs: the tabs and the toggle are disabled
    protocols[1]->click();
    ASSERT_TRUE(commandsArrived(7));
    EXPECT_EQ(onlineCommands().back(), "RPB");
    ASSERT_TRUE(pumpUntil([] { return Device->state() == TDevice::kBusy; }));
    EXPECT_FALSE(online->getSwitchTab()->isEnabled());
    EXPECT_FALSE(protocols[0]->isEnabled());
    EXPECT_FALSE(light->isEnabled());
    EXPECT_FALSE(fmMain->meOnlineControl->isEnabled());
    EXPECT_EQ(fmMain->panels[2]->text(), "Busy");
    sim->online().finishRun();
    ASSERT_TRUE(pumpUntil([&] { return Device->state() == TDevice::kIdle && online->getSwitchTab()->isEnabled(); }));
    EXPECT_TRUE(protocols[0]->isEnabled());
    EXPECT_TRUE(fmMain->meOnlineControl->isEnabled());

    // chosen again, the command closes the window
    QPointer<QWidget> alive(online);
    fmMain->meOnlineControl->trigger();
    EXPECT_EQ(fmMain->onlineForm, nullptr);
    EXPECT_TRUE(alive.isNull());
}

TEST_F(OnlineControl, TheWindowFollowsTheMainWindow)
{
    start("1.3.1.6");
    TFormOnLine* online = openOnline();
    ASSERT_NE(online, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(online->dockMode(), 1);
    EXPECT_EQ(online->pos(), dockedAt(1, online->frameGeometry().size()));
    EXPECT_EQ(app::test::tabsCut(online->PgCtrl), std::vector<std::string>{}) << "the whole tab bar shows";

    // moved while active, and resized: the window keeps to the bottom right corner
    QApplication::setActiveWindow(fmMain);
    ASSERT_TRUE(pumpUntil([] { return fmMain->isActiveWindow(); }));
    fmMain->move(200, 120);
    ASSERT_TRUE(pumpUntil([&] { return online->pos() == dockedAt(1, online->frameGeometry().size()); }))
        << online->pos().x() << "," << online->pos().y();
    fmMain->resize(700, 500);
    ASSERT_TRUE(pumpUntil([&] { return online->pos() == dockedAt(1, online->frameGeometry().size()); }));

    // dragged by the user above the middle: the top corner, where it then follows
    QApplication::setActiveWindow(online);
    ASSERT_TRUE(pumpUntil([&] { return online->isActiveWindow(); }));
    online->move(300, fmMain->frameGeometry().top() + 5);
    ASSERT_TRUE(pumpUntil([&] { return online->dockMode() == 2; }));
    EXPECT_EQ(online->pos(), dockedAt(2, online->frameGeometry().size()));
    QApplication::setActiveWindow(fmMain);
    ASSERT_TRUE(pumpUntil([] { return fmMain->isActiveWindow(); }));
    fmMain->move(150, 90);
    ASSERT_TRUE(pumpUntil([&] { return online->pos() == dockedAt(2, online->frameGeometry().size()); }));
    EXPECT_EQ(online->dockMode(), 2);

    // a tab of another size: the window fits it and stays in its corner
    const QSize before = online->size();
    online->PgCtrl->setCurrentIndex(1);
    ASSERT_TRUE(pumpUntil([&] { return online->size() != before; }));
    ASSERT_TRUE(pumpUntil([&] { return online->pos() == dockedAt(2, online->frameGeometry().size()); }));

    // closed by its own close button: the main window forgets it, and the command opens a new one
    online->close();
    ASSERT_TRUE(pumpUntil([] { return fmMain->onlineForm == nullptr; }));
    online = openOnline();
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(online->PgCtrl->count(), 4);
}

TEST_F(OnlineControl, NothingOfAFaultyReplyIsBuiltAndTheDeviceStaysConnected)
{
    start("1.3.1.6");
    devsim::OnlineFaults faults;
    faults.invalidClock = true;       // 31 April: the items reply ends at the clock
    faults.garbageAfterEnd = "\x55U"; // and both replies leave bytes behind
    sim->online().setFaults(faults);
    TFormOnLine* online = openOnline();
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"The device's control list could not be read."});
    ASSERT_EQ(online->PgCtrl->count(), 1);
    EXPECT_EQ(online->PgCtrl->tabText(0), "Protocols");
    EXPECT_EQ(inBox<TButtonOnline>(online->getProtocolTab()).size(), 3u);

    // the window and the presence checks go on talking to the device
    online->close();
    ASSERT_TRUE(pumpUntil([] { return fmMain->onlineForm == nullptr; }));
    sim->online().setFaults({});
    online = openOnline();
    ASSERT_NE(online, nullptr);
    ASSERT_EQ(online->PgCtrl->count(), 4);
    item(inBox<TRadioGroupOnline>(online->getSwitchTab()).at(0), "Off")->click();
    ASSERT_TRUE(commandsArrived(5));
    EXPECT_EQ(onlineCommands().back(), "DSLE0");
    const std::size_t seen = sim->received().size();
    ASSERT_TRUE(pumpUntil([&] { return sim->received().size() >= seen + 4; }));
    EXPECT_EQ(fmMain->panels[0]->text(), "Device: Verdolux-VL100");
    EXPECT_EQ(Device->state(), TDevice::kIdle);
    EXPECT_EQ(std::get<devsim::OnlineSwitch>(sim->online().config().items[0]).state, 0);
}

TEST_F(OnlineControl, ClosingTheMainWindowTakesTheOnlineWindowAlong)
{
    start("1.3.1.6");
    QPointer<QWidget> online(openOnline());
    ASSERT_FALSE(online.isNull());
    fmMain->close();
    ASSERT_TRUE(pumpUntil([] { return !fmMain->isVisible(); }));
    destroyForms(); // as the program does when its message loop ends
    EXPECT_TRUE(online.isNull());
}

TEST_F(OnlineControl, Firmware11OffersTheThreeButtonWindow)
{
    start("1.1.1.6", std::chrono::milliseconds(0));
    fmMain->meOnlineControl->trigger();
    auto* small = dynamic_cast<TfmOnline11*>(fmMain->onlineForm);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(small->isVisible());
    std::vector<std::string> during;
    small->wait = [&](int ms, const std::function<void()>& then) {
        during.push_back(std::to_string(ms) + " " + std::to_string(int(Device->state())) + " " +
                         (fmMain->meOnlineControl->isEnabled() ? "enabled" : "disabled"));
        then();
    };
    small->btOJIP->click();
    small->btOJIPR->click();
    small->btOJIPB->click();
    EXPECT_EQ(during, std::vector<std::string>(3, "2500 5 disabled"));
    EXPECT_EQ(Device->state(), TDevice::kIdle);
    EXPECT_TRUE(fmMain->meOnlineControl->isEnabled());
    ASSERT_TRUE(commandsArrived(3));
    EXPECT_EQ(onlineCommands(), (std::vector<std::string>{"RP0", "RP1", "RP2"}));

    QPointer<QWidget> alive(small);
    fmMain->meOnlineControl->trigger();
    EXPECT_EQ(fmMain->onlineForm, nullptr);
    EXPECT_TRUE(alive.isNull());
}

// The device still measures when the run's 2.5 s are over: what needs it at rest stays off until a
// presence check sees it idle again.
TEST_F(OnlineControl, Firmware11DeviceBusyAfterItsRunKeepsTheCommandsOff)
{
    start("1.1.1.6", std::chrono::milliseconds(4500));
    fmMain->meOnlineControl->trigger();
    auto* small = dynamic_cast<TfmOnline11*>(fmMain->onlineForm);
    ASSERT_NE(small, nullptr);
    bool runEnded = false;
    small->wait = [&, real = small->wait](int ms, const std::function<void()>& then) {
        real(ms, [&, then] {
            then();
            runEnded = true;
        });
    };
    QElapsedTimer clock;
    clock.start();
    small->btOJIP->click();
    ASSERT_TRUE(pumpUntil([&] { return runEnded; }));
    EXPECT_EQ(Device->state(), TDevice::kBusy);
    EXPECT_EQ(fmMain->panels[2]->text(), "Busy");
    for (QAction* command : {fmMain->meDownload, fmMain->meErase, fmMain->meOnlineControl})
        EXPECT_FALSE(command->isEnabled()) << command->objectName().toStdString();
    ASSERT_TRUE(pumpUntil([] { return Device->state() == TDevice::kIdle; }));
    EXPECT_GE(clock.elapsed(), 4500);
    for (QAction* command : {fmMain->meDownload, fmMain->meErase, fmMain->meOnlineControl})
        EXPECT_TRUE(command->isEnabled()) << command->objectName().toStdString();
}

// The window closed during a run, with the real 2.5 s: nothing of the window runs after it is gone
// (the address sanitizer would tell), the run's end still reaches the main window at its time, and the
// program goes on. The device is lost only once it has the run command, which the window's sender writes
// on a thread of its own.
TEST_F(OnlineControl, Firmware11WindowClosedDuringARun)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        bool loseDevice; // unplugged just before the close
        void (*close)(TfmOnline11* window);
    };
    const Case cases[] = {
        {"its close button", false, [](TfmOnline11* window) { window->close(); }},
        {"the main window", false, [](TfmOnline11*) { fmMain->closeOnlineForm(); }},
        {"its close button once the device is lost", true, [](TfmOnline11* window) { window->close(); }},
    };
    start("1.1.1.6", 0ms);
    for (const auto& c : cases) {
        ASSERT_TRUE(pumpUntil([] { return Device->state() == TDevice::kIdle && fmMain->meOnlineControl->isEnabled(); }))
            << c.name;
        fmMain->meOnlineControl->trigger();
        QPointer<TfmOnline11> window(dynamic_cast<TfmOnline11*>(fmMain->onlineForm));
        ASSERT_FALSE(window.isNull()) << c.name;
        if (!c.loseDevice)
            Device->stopMonitor(); // its presence checks would report the device idle meanwhile
        const std::size_t sent = onlineCommands().size();
        QElapsedTimer clock;
        clock.start();
        window->btOJIPR->click();
        EXPECT_EQ(Device->state(), TDevice::kOnline) << c.name;
        if (c.loseDevice) {
            ASSERT_TRUE(commandsArrived(sent + 1)) << c.name;
            sim->lose();
        }
        c.close(window);
        const TDevice::TState stateAtClose = Device->state();
        ASSERT_TRUE(pumpUntil([&] { return window.isNull(); })) << c.name;
        // a close that waited for the run would end no sooner than the run does
        EXPECT_LT(clock.elapsed(), kFixedRunMs) << c.name << ": the close waits for nothing";
        EXPECT_EQ(fmMain->onlineForm, nullptr) << c.name;
        EXPECT_EQ(stateAtClose, TDevice::kOnline) << c.name;
        if (!c.loseDevice) {
            ASSERT_TRUE(pumpUntil([] { return Device->state() == TDevice::kIdle; })) << c.name;
            EXPECT_GE(clock.elapsed(), kFixedRunMs) << c.name;
            EXPECT_TRUE(fmMain->meOnlineControl->isEnabled()) << c.name;
            Device->startMonitor();
        }
    }
    // the lost device: once the run's time is over the state is idle and nothing is connected
    ASSERT_TRUE(pumpUntil([] { return Device->deviceName().empty(); }));
    QElapsedTimer after;
    after.start();
    ASSERT_TRUE(pumpUntil([&] { return after.elapsed() > kFixedRunMs; }));
    EXPECT_EQ(Device->state(), TDevice::kIdle);
    EXPECT_FALSE(fmMain->meOnlineControl->isEnabled());
    EXPECT_TRUE(fmMain->meDeviceID->isEnabled()) << "the program goes on";
    EXPECT_EQ(onlineCommands(), (std::vector<std::string>{"RP1", "RP1", "RP1"}));
}

// The program ends during a run: the window goes with the main window, and the run's end, still due,
// finds no window and no device to call.
TEST_F(OnlineControl, TheProgramEndsDuringAFirmware11Run)
{
    start("1.1.1.6", std::chrono::milliseconds(0));
    fmMain->meOnlineControl->trigger();
    QPointer<TfmOnline11> window(dynamic_cast<TfmOnline11*>(fmMain->onlineForm));
    ASSERT_FALSE(window.isNull());
    bool runEnded = false;
    window->wait = [&, real = window->wait](int ms, const std::function<void()>& then) {
        real(ms, [&, then] {
            then();
            runEnded = true;
        });
    };
    QTimer::singleShot(100, qApp, [] {
        fmMain->close();
        destroyForms(); // as the program does when its message loop ends
    });
    window->btOJIP->click();
    ASSERT_TRUE(pumpUntil([&] { return runEnded; }));
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(Device, nullptr);
}

// The window of firmware 1.2 and later asks the device before it shows; destroyed during that query (the
// device answers the items only once the window is gone), nothing of it is used after the query and the
// command makes no window.
TEST_F(OnlineControl, AWindowDestroyedDuringItsQueryIsNotUsedAfterIt)
{
    auto asked = std::make_shared<std::atomic<bool>>(false);
    auto gone = std::make_shared<std::promise<void>>();
    onReceived = [asked, answer = gone->get_future().share()](const devsim::Received& r) {
        if (r.command == "DI" && !asked->exchange(true))
            answer.wait_for(std::chrono::seconds(10));
    };
    start("1.3.1.6");
    bool destroyed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, fmMain, [&] {
        if (!*asked || destroyed)
            return;
        for (QWidget* child : fmMain->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (auto* querying = dynamic_cast<TFormOnLine*>(child)) {
                destroyed = true;
                delete querying;
                gone->set_value();
                break;
            }
    });
    watch.start(1);
    EXPECT_EQ(openOnline(), nullptr);
    watch.stop();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(fmMain->onlineForm, nullptr);
    EXPECT_EQ(Device->state(), TDevice::kIdle);
    EXPECT_EQ(fmMain->panels[0]->text(), "Device: Verdolux-VL100") << "still connected";
    // the program goes on: the command opens the window
    TFormOnLine* online = openOnline();
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(online->PgCtrl->count(), 4);
}

// Every answer of the device comes late, after the presence check has missed one: whether the
// resynchronisation finds the line's place or not, a request the port refused reads no reply, and no
// window is built of a reply that failed, so what a window shows is the device's own.
class LateAnswers : public OnlineControl, public ::testing::WithParamInterface<int> {};

TEST_P(LateAnswers, NoReplyIsReadAfterARefusedRequestNorBuiltOfAFailedOne)
{
    start("1.3.1.6");
    sim->inject("", devsim::Fault::stall(0, std::chrono::milliseconds(GetParam())), -1);
    ASSERT_TRUE(pumpUntil([] { return Device->port()->answerPending(); }));
    const std::size_t before = sim->received().size();
    TFormOnLine* online = openOnline();
    bool askedItems = false, askedProtocols = false;
    const auto received = sim->received();
    for (std::size_t i = before; i < received.size(); ++i) {
        askedItems = askedItems || received[i].command == "DI";
        askedProtocols = askedProtocols || received[i].command == "GP";
    }
    if (!askedItems) {
        EXPECT_EQ(prompts.texts(), std::vector<std::string>{"The device's control list could not be read."});
    }
    if (!online)
        return;
    std::vector<std::string> items;
    for (int i = 0; i < online->PgCtrl->count(); ++i) {
        const std::string tab = online->PgCtrl->tabText(i).toStdString();
        if (tab != "Protocols") {
            items.push_back(tab);
            continue;
        }
        EXPECT_TRUE(askedProtocols) << "protocols read after a refused request";
        std::vector<std::string> names;
        for (auto* button : inBox<TButtonOnline>(online->getProtocolTab()))
            names.push_back(button->text().toStdString());
        EXPECT_EQ(names, (std::vector<std::string>{"OJIP", "NPQ", "LC"}));
    }
    if (!items.empty()) {
        EXPECT_TRUE(askedItems) << "items read after a refused request";
        EXPECT_EQ(items, (std::vector<std::string>{"Switches", "Values", "Time"})) << "a part of the items";
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, LateAnswers, ::testing::Values(1300, 2000, 2500, 3500, 5000),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "ms"; });

} // namespace
