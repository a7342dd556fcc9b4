/*
 * Drives the online control windows with synthetic clicks, key and focus events and window moves,
 * and compares what they show and which commands reach the port. Most tests share a fixture: SetUp
 * loads a fake port with two scripted replies, build() lets the form turn them into tabs, and
 * commands() flushes the form's sender and returns what was written after the two requests. The
 * order matters, because the form reads the port in UpdateControls and may still be sending when
 * it is deleted. Later tests swap the fake port for a device simulator on a serial line, go
 * through the registered form makers, or measure single widgets without a port.
 */
#include "app/AppFixture.h"
#include "app/OnlineWidgets.h"
#include "app/online/Wsonline11.h"
#include "app/online/Wsonlineform.h"
#include "library/Kolog.h"
#include "platform/SerialLine.h"
#include "support/FakeOnlinePort.h"
#include "tools/devsim/Simulator.h"
#include "ui/Text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

#include <utility>

using namespace verdolux;
using test::bytes;
using test::z;

namespace {

struct QtStarted {
    QtStarted() { app::test::qtApp(); }
};

// One entry for each kind of control, closed by a zero byte. Numbers are two bytes with the high
// one first, so 0, 100 is a maximum of 100. The switch names its on text before its off text and
// has state 1, while the choice has 3 texts and index 1, "Normal". The clock bytes 20, 5, 1, 12,
// 20, 40 stand for 2020-05-01 12:20:40.
const std::string kDI = bytes({1, 0, 1}) + "LE" + z("LED") + z("On") + z("Off") +                   // switch
                        bytes({2, 0, 0, 30}) + "LI" + z("Light") + z("%") + bytes({0, 0, 0, 100}) + // bar
                        bytes({2, 0, 0, 5}) + "PU" + z("Pulses") + z("") + bytes({0, 1, 0, 20}) +   // up-down
                        bytes({3, 0, 0, 0, 20, 5, 1, 12, 20, 40}) +                                 // clock
                        bytes({4, 0, 1}) + "MO" + z("Mode") + bytes({3}) + z("Fast") + z("Normal") + z("Slow") +
                        bytes({0});
// Each protocol is a letter and a caption; a click sends the letter after "RP", so the second
// button gives "RPB".
const std::string kGP = "A" + z("OJIP") + "B" + z("NPQ") + bytes({0});

using app::test::inBox;
using app::test::item;

// A test calls build() itself, so that it can change the port beforehand, as the closed port test
// does.
class OnlineForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        main.setGeometry(100, 50, 800, 600);
        main.show();
        port = std::make_unique<test::FakeOnlinePort>();
        // Both replies must be in place before UpdateControls runs, because the form sends these
        // requests from there.
        port->reply(bytes({'D', 'I', 0}), kDI);
        port->reply(bytes({'G', 'P', 0}), kGP);
    }
    void TearDown() override
    {
        // The form is deleted by hand before the port and its parent window go. Deleting a child
        // takes it off the parent's list, so main does not delete it a second time.
        delete form;
        verdolux::TCommandSender::finishHandedOn(); // before the port goes, as the device module does
    }
    void build()
    {
        form = new TFormOnLine(&main);
        // The fixture owns the form; without this, closing the window would delete it and leave
        // TearDown with a dangling pointer.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        // The port has to be set before UpdateControls, which asks it for the controls. Dock mode
        // 1 is the bottom right corner of the main window, mode 2 the top right.
        form->setSerial(port.get());
        form->setDockMode(1);
        form->UpdateControls();
        QApplication::processEvents();
    }
    // the commands written after the DI and GP requests
    std::vector<std::string> commands() const
    {
        // Commands go out through a sender that may lag behind the clicks, so it is flushed before
        // the writes are read. The form must exist, so build() comes first.
        form->flushCommands();
        const auto& w = port->writes();
        // The minimum keeps the start iterator inside the list when fewer than two writes were
        // made; the result is then empty.
        return std::vector<std::string>(w.begin() + std::min<std::size_t>(2, w.size()), w.end());
    }
    // Finds an edit by its two-letter device code, not by its position, and gives null when no
    // edit has it.
    TExtraLE* edit(const char* code)
    {
        for (auto* e : form->getValueTab()->findChildren<TExtraLE*>())
            if (e->code == code)
                return e;
        return nullptr;
    }
    TClockGroup* clock() { return form->getTimeTab()->clocks().at(0); }

    // Members are constructed in the order they are declared, and a QWidget needs a running
    // QApplication, so this one has to stand before main.
    QtStarted qt;
    ui::test::ScriptedPrompts boxes;
    QWidget main;
    std::unique_ptr<test::FakeOnlinePort> port;
    TFormOnLine* form = nullptr;
};

TEST_F(OnlineForm, TabsAndControlsFromTheReplies)
{
    build();
    ASSERT_EQ(form->PgCtrl->count(), 4);
    EXPECT_EQ(form->PgCtrl->tabText(0), "Switches");
    EXPECT_EQ(form->PgCtrl->tabText(1), "Values");
    EXPECT_EQ(form->PgCtrl->tabText(2), "Time");
    EXPECT_EQ(form->PgCtrl->tabText(3), "Protocols");
    EXPECT_EQ(form->windowTitle(), "Online");
    EXPECT_TRUE(form->isVisible());

    auto switches = inBox<TRadioGroupOnline>(form->getSwitchTab());
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0]->title(), "LED");
    EXPECT_EQ(switches[0]->code, "LE");
    EXPECT_EQ(switches[0]->itemText(0), "Off");
    EXPECT_EQ(switches[0]->itemText(1), "On");
    // Index 1 is "On" because the index equals the device's state, although the reply lists the on
    // text first.
    EXPECT_EQ(switches[0]->itemIndex(), 1);
    EXPECT_EQ(switches[0]->height(), 55);
    EXPECT_EQ(switches[0]->pos(), QPoint(10, 10));

    TExtraLE* light = edit("LI");
    ASSERT_NE(light, nullptr);
    ASSERT_NE(light->trackBar, nullptr);
    // A range of 0 to 100 gets a bar, while the narrow 1 to 20 of the pulses gets an up-down.
    EXPECT_EQ(light->upDown, nullptr);
    EXPECT_EQ(light->text(), "30");
    // The bar runs the other way round from the value: 0 + 100 - 30 = 70.
    EXPECT_EQ(light->trackBar->value(), 70);
    EXPECT_EQ(light->trackBar->tickInterval(), 10);
    EXPECT_EQ(light->label->text(), "0 - 100 [%]");
    // The unit comes from the device, and plain text keeps a label from reading it as markup.
    EXPECT_EQ(light->label->textFormat(), Qt::PlainText);
    TExtraLE* pulses = edit("PU");
    ASSERT_NE(pulses, nullptr);
    ASSERT_NE(pulses->upDown, nullptr);
    EXPECT_EQ(pulses->upDown->position(), 5);
    EXPECT_EQ(pulses->label->text(), "1 - 20");

    // two value boxes and the choice in a 2 x 2 grid of value-box cells
    auto inValues = inBox<QGroupBox>(form->getValueTab());
    ASSERT_EQ(inValues.size(), 3u);
    // Cells are 90 x 145 with gaps of 10 across and 5 down: the second column starts at 10 + 90 +
    // 10 = 110, the second row at 10 + 145 + 5 = 160.
    EXPECT_EQ(inValues[0]->geometry(), QRect(10, 10, 90, 145));
    EXPECT_EQ(inValues[1]->geometry(), QRect(110, 10, 90, 145));
    auto* mode = dynamic_cast<TRadioGroupOnline*>(inValues[2]);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->geometry(), QRect(10, 160, 90, 145));
    EXPECT_EQ(mode->itemIndex(), 1);
    EXPECT_EQ(mode->count(), 3);
    EXPECT_EQ(form->getValueTab()->box->size(), QSize(210, 320));

    EXPECT_EQ(clock()->time->time(), QTime(12, 20, 40));
    EXPECT_EQ(clock()->date->date(), QDate(2020, 5, 1));
    // The pickers start disabled although the check box is not checked; a click on Send opens
    // them.
    EXPECT_FALSE(clock()->time->isEnabled());
    for (QWidget* picker : {static_cast<QWidget*>(clock()->time), static_cast<QWidget*>(clock()->date)}) {
        EXPECT_GE(picker->width(), picker->sizeHint().width()) << "the whole time and date show";
        // The pickers have to end before the Send button begins, or a wide font would push one
        // over the other.
        EXPECT_LE(picker->geometry().right(), clock()->send->x());
    }

    auto buttons = inBox<TButtonOnline>(form->getProtocolTab());
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(ui::captionText(buttons[0]->text()), "OJIP");
    // A 75 wide button centred in a 200 wide box starts at (200 - 75) / 2 = 62 in whole numbers,
    // and the rows are 30 apart.
    EXPECT_EQ(buttons[0]->geometry(), QRect(62, 10, 75, 25));
    EXPECT_EQ(buttons[1]->geometry(), QRect(62, 40, 75, 25));
    EXPECT_EQ(form->getProtocolTab()->box->size(), QSize(200, 115));

    // nothing was sent while the controls were built, and the window opens with room for its whole tab
    // bar and for the largest tab
    EXPECT_TRUE(commands().empty());
    QApplication::processEvents();
    EXPECT_EQ(app::test::tabsCut(form->PgCtrl), std::vector<std::string>{});
    for (TBaseTab* tab : {static_cast<TBaseTab*>(form->getSwitchTab()), static_cast<TBaseTab*>(form->getValueTab()),
                          static_cast<TBaseTab*>(form->getTimeTab()), static_cast<TBaseTab*>(form->getProtocolTab())}) {
        EXPECT_GE(form->width(), tab->neededWidth()) << tab->windowTitle().toStdString();
        EXPECT_GE(form->height(), tab->neededHeight()) << tab->windowTitle().toStdString();
    }
}

TEST_F(OnlineForm, ClosedPortOpensEmpty)
{
    // With the port closed not even the two requests go out, so there are no tabs, and enabling or
    // disabling them must cope with an empty control.
    port->setOpen(false);
    build();
    EXPECT_EQ(form->PgCtrl->count(), 0);
    form->flushCommands();
    EXPECT_TRUE(port->writes().empty());
    form->setTabsEnabled(false);
    EXPECT_EQ(form->PgCtrl->count(), 0);
}

TEST_F(OnlineForm, SwitchChoiceAndProtocolClicks)
{
    build();
    // inBox picks by type, so the choice is the first radio group of the value tab even though two
    // value boxes stand before it.
    auto* led = inBox<TRadioGroupOnline>(form->getSwitchTab()).at(0);
    item(led, "Off")->click();
    auto* mode = inBox<TRadioGroupOnline>(form->getValueTab()).at(0);
    item(mode, "Slow")->click();
    inBox<TButtonOnline>(form->getProtocolTab()).at(1)->click();
    // The number sent is the index of the item: "Off" is 0 and "Slow", the third text, is 2.
    // Commands keep the order of the clicks.
    EXPECT_EQ(commands(), (std::vector<std::string>{z("DSLE0"), z("DSMO2"), z("RPB")}));
    // The port is locked while a command is being written and free again once the sender has been
    // flushed.
    EXPECT_EQ(port->lockedAtWrite().back(), true);
    EXPECT_FALSE(port->locked());
}

TEST_F(OnlineForm, ValuesTypedAndLeft)
{
    build();
    TExtraLE* light = edit("LI");
    // Anything but digits is dropped as soon as the text is set, so "1a2" is 12 before any key
    // arrives.
    light->setText("1a2");
    EXPECT_EQ(light->text(), "12");
    // The edit takes its value on the release of Return, not on the press.
    QKeyEvent enter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(light, &enter);
    // The bar follows the typed value in mirrored form: 100 - 12 = 88.
    EXPECT_EQ(light->trackBar->value(), 88);
    // the bar's change sends the value; the exit has nothing new to send
    EXPECT_EQ(commands(), (std::vector<std::string>{z("DSLI12")}));

    // outside the range: clamped, shown and sent clamped
    light->setText("150");
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(light, &out);
    EXPECT_EQ(light->text(), "100");
    EXPECT_EQ(light->trackBar->value(), 0);
    EXPECT_EQ(commands().back(), z("DSLI100"));

    // the bar moved by the user
    light->trackBar->setValue(25);
    // Here the mirroring works backwards: bar position 25 gives the value 100 - 25 = 75.
    EXPECT_EQ(light->text(), "75");
    EXPECT_EQ(commands().back(), z("DSLI75"));

    // an empty edit: an error box, nothing sent, and the next exit works again
    const std::size_t sent = commands().size();
    light->setText("");
    QApplication::sendEvent(light, &out);
    EXPECT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(commands().size(), sent);
    light->setText("40");
    QApplication::sendEvent(light, &out);
    EXPECT_EQ(commands().back(), z("DSLI40"));
    {
        // cleared and Return: one box, though the box takes the focus and so leaves the edit again
        struct FocusTakingBox : ui::test::ScriptedPrompts {
            QWidget* from = nullptr;
            ui::Answer showMessage(ui::MsgKind kind, const QString& text, ui::Buttons buttons, bool onTop) override
            {
                // the focus leaves the edit once
                QFocusEvent lost(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
                // The exchange empties the pointer before the event is sent, so a second message
                // box raised by that event could not send it again and recurse.
                if (QWidget* edit = std::exchange(from, nullptr))
                    QApplication::sendEvent(edit, &lost);
                return ScriptedPrompts::showMessage(kind, text, buttons, onTop);
            }
        } box;
        box.from = light;
        light->setText("");
        QApplication::sendEvent(light, &enter);
        EXPECT_EQ(box.messages.size(), 1u);
        EXPECT_EQ(commands().back(), z("DSLI40"));
    }
    // The scripted prompts of the inner scope have ended with it, so the fixture's own are put
    // back for any later message.
    ui::setPrompts(&boxes);

    // up-down: a step up sends the new value; typed values move the position
    TExtraLE* pulses = edit("PU");
    pulses->upDown->up->click();
    EXPECT_EQ(pulses->text(), "6");
    // Edit, position and command move together: 5 becomes 6 in all three.
    EXPECT_EQ(pulses->upDown->position(), 6);
    EXPECT_EQ(commands().back(), z("DSPU6"));
    pulses->setText("25");
    QApplication::sendEvent(pulses, &enter);
    // The typed 25 lies above the maximum of 20, so the position and the command both take 20.
    EXPECT_EQ(pulses->upDown->position(), 20);
    EXPECT_EQ(commands().back(), z("DSPU20"));
    pulses->upDown->up->click(); // beyond the limit: clamped
    EXPECT_EQ(commands().back(), z("DSPU20"));
}

// Each change of a value reaches the device once, however the edit is confirmed and left.
TEST_F(OnlineForm, AValueIsSentOncePerChange)
{
    enum Step { Return, Leave };
    struct Case {
        const char* name;
        const char* code; // LI has a bar, PU an up-down
        const char* typed;
        std::vector<Step> steps;
        std::vector<std::string> sent;
    };
    // The two cases that show the rule best: "30" is what the device reported itself, so nothing
    // is sent, and "25" becomes 20 on Return and again on leaving, which makes one change and one
    // command.
    const Case cases[] = {
        {"Return on a bar's edit", "LI", "75", {Return}, {z("DSLI75")}},
        {"Return, then the edit is left", "LI", "75", {Return, Leave}, {z("DSLI75")}},
        {"left twice", "LI", "75", {Leave, Leave}, {z("DSLI75")}},
        {"the device's own value", "LI", "30", {Return, Leave}, {}},
        {"Return on an up-down's edit, then left", "PU", "9", {Return, Leave}, {z("DSPU9")}},
        {"clamped to the same value twice", "PU", "25", {Return, Leave}, {z("DSPU20")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The form holds a plain pointer to the port that SetUp is about to replace, so it is
        // deleted first. commands() skips the first two writes, which is right only if every case
        // starts with a new port.
        delete form;
        form = nullptr;
        SetUp(); // a new port, whose writes are this case's
        build();
        TExtraLE* e = edit(c.code);
        e->setText(c.typed);
        for (Step step : c.steps) {
            QKeyEvent enter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            QFocusEvent out(QEvent::FocusOut);
            // The two event pointers have no common type of their own, so one is cast to the base
            // class for the conditional to compile.
            QApplication::sendEvent(e, step == Return ? static_cast<QEvent*>(&enter) : &out);
        }
        EXPECT_EQ(commands(), c.sent);
        // a new value after that is sent again
        e->setText("11");
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(e, &out);
        EXPECT_EQ(commands().back(), z(std::string("DS") + c.code + "11"));
    }
}

TEST_F(OnlineForm, SynchronizeSendAndPickers)
{
    build();
    TClockGroup* c = clock();
    c->sync->click();
    ASSERT_EQ(commands().size(), 1u);
    // Four letters, twelve digits for date and time, and the closing byte that z adds to a text
    // make 17.
    EXPECT_EQ(commands()[0].size(), 17u);
    EXPECT_EQ(commands()[0].substr(0, 4), "DSTM");
    EXPECT_FALSE(c->time->isEnabled());
    EXPECT_FALSE(c->date->isEnabled());
    const QDateTime now = QDateTime::currentDateTime();
    // The pickers now show the computer's time; five seconds either way allow for a slow run.
    EXPECT_LE(std::abs(QDateTime(c->date->date(), c->time->time()).secsTo(now)), 5);

    // Send only switches to setting by hand: it clears the check box and opens the pickers. The
    // command goes out when a picker changes.
    c->send->click();
    EXPECT_EQ(commands().size(), 1u) << "Send sends nothing itself";
    EXPECT_FALSE(c->sync->isChecked());
    EXPECT_TRUE(c->time->isEnabled());
    EXPECT_TRUE(c->date->isEnabled());

    c->time->setTime(QTime(8, 9, 10));
    c->date->setDate(QDate(2021, 6, 2));
    // Changing a picker sends the whole date and time, two digits each, so the last command has
    // both changes: 21-06-02 08:09:10.
    EXPECT_EQ(commands().back(), z("DSTM210602080910"));
}

TEST_F(OnlineForm, TheTimerTicksWithoutSending)
{
    build();
    TClockGroup* c = clock();
    EXPECT_TRUE(c->timer->isActive());
    EXPECT_EQ(c->timer->interval(), 1000);
    c->display({2020, 4, 30, 23, 59, 59});
    // The tick is called directly instead of waiting a second. It carries over into the date, and
    // although it changes both pickers it must not send, or the device would get a command every
    // second.
    form->VLTimerTimer(c);
    EXPECT_EQ(c->time->time(), QTime(0, 0, 0));
    EXPECT_EQ(c->date->date(), QDate(2020, 5, 1));
    EXPECT_TRUE(commands().empty());
}

TEST_F(OnlineForm, BusyDisablesTheTabs)
{
    build();
    // Disabling reaches down to each item, bar and button inside the tabs, which is why single
    // widgets are checked instead of the pages.
    form->setTabsEnabled(false);
    auto* led = inBox<TRadioGroupOnline>(form->getSwitchTab()).at(0);
    EXPECT_FALSE(item(led, "On")->isEnabled());
    EXPECT_FALSE(edit("LI")->isEnabled());
    EXPECT_FALSE(edit("LI")->trackBar->isEnabled());
    EXPECT_FALSE(clock()->sync->isEnabled());
    EXPECT_FALSE(clock()->send->isEnabled());
    EXPECT_FALSE(inBox<TButtonOnline>(form->getProtocolTab()).at(0)->isEnabled());

    form->setTabsEnabled(true);
    EXPECT_TRUE(item(led, "On")->isEnabled());
    EXPECT_TRUE(clock()->send->isEnabled());
    EXPECT_TRUE(clock()->time->isEnabled()) << "the check box is not checked";

    // Enabling the tabs must not open the pickers while the check box is checked, since the time
    // then follows the computer.
    clock()->sync->click();
    form->setTabsEnabled(false);
    form->setTabsEnabled(true);
    EXPECT_FALSE(clock()->time->isEnabled());
    EXPECT_FALSE(clock()->date->isEnabled());
}

TEST_F(OnlineForm, DocksAndFollowsTheUsersMoves)
{
    build();
    form->resize(210, 350);
    QApplication::processEvents();
    // in frame coordinates, as the window system gives them; inside the screen
    const QRect m = main.frameGeometry();
    // QRect::right() is left + width - 1, hence the + 1. The smaller edge wins, so a main window
    // reaching past the screen does not take the form with it.
    const int right =
        std::min(m.left() + m.width(), main.screen()->availableGeometry().right() + 1) - form->frameGeometry().width();
    const int bottom = m.top() + m.height() - form->frameGeometry().height();
    EXPECT_EQ(form->dockMode(), 1);
    EXPECT_EQ(form->pos(), QPoint(right, bottom));
    form->setDockMode(2);
    QApplication::processEvents();
    // At the top the form sits 20 below the main window's upper edge; at the bottom the lower
    // edges meet.
    EXPECT_EQ(form->pos(), QPoint(right, m.top() + 20));

    // The moves below stand for the user's own, so the form is made the active window first, and
    // the test stops here if that fails.
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(form->isActiveWindow());
    // dragged below the main window's middle: the bottom corner
    form->move(600, 400);
    // The form's centre decides, not its top: 400 + 175 = 575 lies below the main window's middle
    // near 350, so the mode goes from 2 to 1.
    QApplication::processEvents();
    EXPECT_EQ(form->dockMode(), 1);
    EXPECT_EQ(form->pos(), QPoint(right, bottom));
    // a move that does not cross the middle stays where it was put
    form->move(600, 320);
    // The centre at 320 + 175 = 495 is still below the middle, so the mode stays and the form is
    // not pulled back to its corner.
    QApplication::processEvents();
    EXPECT_EQ(form->dockMode(), 1);
    EXPECT_EQ(form->pos(), QPoint(600, 320));
    // and one above it goes to the top corner
    form->move(600, 60);
    // The centre at 60 + 175 = 235 is above the middle, which selects the top corner.
    QApplication::processEvents();
    EXPECT_EQ(form->dockMode(), 2);
    EXPECT_EQ(form->pos(), QPoint(right, m.top() + 20));

    // a window taller than the main one: its own docking flips nothing
    form->setDockMode(1);
    form->resize(210, 700);
    // Docked at the bottom its top is 50 + 600 - 700 = -50 and its centre 300, above the middle.
    // Taken for a user's move, this would switch it to the top corner.
    QApplication::processEvents();
    EXPECT_EQ(form->dockMode(), 1);
    EXPECT_LT(form->pos().y(), m.top()) << "docked at the bottom, so its top lies above the main window";
}

TEST(Online11, ThreeButtons)
{
    app::test::qtApp();
    test::FakeOnlinePort port;
    TfmOnline11 form(nullptr);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.setSerial(&port);
    std::vector<std::string> events;
    form.setState = [&](verdolux::TDevice::TState s) { events.push_back("state " + std::to_string(int(s))); };
    // Running the continuation at once keeps the order of the steps without the real delay of 2500
    // ms.
    form.wait = [&](int ms, const std::function<void()>& then) {
        events.push_back("wait " + std::to_string(ms));
        then();
    };
    EXPECT_EQ(form.windowTitle(), "Online Control");
    EXPECT_EQ(form.size(), QSize(150, 139));
    EXPECT_EQ(form.btOJIPR->geometry(), QRect(16, 64, 121, 25));
    form.btOJIP->click();
    form.btOJIPR->click();
    form.btOJIPB->click();
    form.flushCommands();
    // The port has no scripted replies because this window has fixed buttons and asks the device
    // nothing; the three commands are all that is written.
    EXPECT_EQ(port.writes(), (std::vector<std::string>{z("RP0"), z("RP1"), z("RP2")}));
    EXPECT_EQ(events.size(), 9u);
    // Each click records three events, so entries 3 to 5 belong to the second: state 5, the wait,
    // then state 2.
    EXPECT_EQ(std::vector<std::string>(events.begin() + 3, events.begin() + 6),
              (std::vector<std::string>{"state 5", "wait 2500", "state 2"}));
}

TEST(OnlineWithSimulator, ChangeASwitchAValueAndTheClock)
{
    app::test::qtApp();
    devsim::Simulator sim;
    ko::platform::SerialLine line;
    ASSERT_EQ(line.open(sim.path()), 0);
    ASSERT_TRUE(line.configure("baud=19200 parity=N data=8 stop=1"));
    QWidget main;
    main.setGeometry(100, 50, 800, 600);
    test::TransportOnlinePort port(line);
    // The closed window hands its sender on, whose thread may still be inside its last write when the
    // simulator has read it: it ends before the port goes.
    struct Finish {
        // Locals are destroyed in reverse order, so this runs after the form's inner scope and
        // before the port goes, also when an ASSERT returns early.
        ~Finish() { TCommandSender::finishHandedOn(); }
    } finish;
    {
        TFormOnLine form(&main);
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        form.setSerial(&port);
        form.UpdateControls();
        ASSERT_EQ(form.PgCtrl->count(), 4);
        auto* led = inBox<TRadioGroupOnline>(form.getSwitchTab()).at(0);
        item(led, "Off")->click();
        TExtraLE* light = form.getValueTab()->findChildren<TExtraLE*>().at(0);
        light->setText("60");
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(light, &out);
        auto* clock = form.getTimeTab()->clocks().at(0);
        clock->send->click();
        // Send writes nothing, so this change of date makes the only clock command. It keeps the
        // time the clock was filled with, 12:20:40.
        clock->date->setDate(QDate(2022, 3, 4));
        inBox<TButtonOnline>(form.getProtocolTab()).at(0)->click();
        // Six commands are the two requests, the switch, the value, the clock and the protocol.
        // The wait is needed because the simulator reads them on its own time.
        ASSERT_TRUE(sim.waitReceived(6, std::chrono::seconds(5)));
    }
    std::vector<std::string> got;
    for (const auto& r : sim.received())
        got.push_back(r.command);
    EXPECT_EQ(got, (std::vector<std::string>{"DI", "GP", "DSLE0", "DSLI60", "DSTM220304122040", "RPA"}));
    const auto items = sim.online().config().items;
    // The simulator's stored settings prove that the commands took effect. std::get throws if an
    // item is of another kind.
    EXPECT_EQ(std::get<devsim::OnlineSwitch>(items.at(0)).state, 0);
    EXPECT_EQ(std::get<devsim::OnlineValue>(items.at(2)).value, 60);
}

TEST(OnlineMakers, TheWindowsAsTheDriverGetsThem)
{
    app::test::qtApp();
    QWidget main;
    std::vector<int> states;
    // The makers are registered globally and refer to main and states, so they are cleared at the
    // end, before these locals go.
    registerOnlineForms(&main, [&](TDevice::TState s) { states.push_back(int(s)); });

    test::FakeOnlinePort port, port11;
    port.reply(bytes({'D', 'I', 0}), kDI);
    port.reply(bytes({'G', 'P', 0}), kGP);
    // The number selects the window: 13 gives the form built from the device's replies, 11 the one
    // with three fixed buttons.
    std::unique_ptr<TOnlineForm> form(makeOnlineForm(13, &port));
    auto* online = dynamic_cast<TFormOnLine*>(form.get());
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(online->parentWidget(), &main);
    EXPECT_EQ(online->dockMode(), 1);
    EXPECT_EQ(online->PgCtrl->count(), 4);
    // The unique_ptr owns the form although main is its parent, so it is released while main still
    // exists.
    form.reset();

    form.reset(makeOnlineForm(11, &port11));
    auto* fixed = dynamic_cast<TfmOnline11*>(form.get());
    ASSERT_NE(fixed, nullptr);
    fixed->wait = [](int, const std::function<void()>& then) { then(); };
    fixed->btOJIPB->click();
    fixed->flushCommands();
    EXPECT_EQ(port11.writes(), (std::vector<std::string>{z("RP2")}));
    EXPECT_EQ(states, (std::vector<int>{5, 2}));
    form.reset();
    setOnlineFormMakers(nullptr, nullptr);
}

} // namespace

// A switch group is never narrower than its widest item with the radio indicator and the group's margins
// in the style in force, so that "On" and "Off" read in full; nor narrower than the width rule.
TEST(OnlineSwitches, AGroupShowsItsWidestItemWhole)
{
    app::test::qtApp();
    TSwitchTab tab(nullptr);
    // With an empty caption the items alone set the width; with the long one the caption does.
    for (const char* caption : {"", "A much longer caption than its items"}) {
        SSwitch s;
        s.code = "LE";
        s.caption = caption;
        s.text1 = "On";
        s.text0 = "Off";
        tab.addSwitch(s);
    }
    const auto groups = tab.findChildren<TRadioGroupOnline*>();
    ASSERT_EQ(groups.size(), 2u);
    for (auto* g : groups) {
        const QFontMetrics m(g->font());
        EXPECT_GE(g->width(), std::max(m.horizontalAdvance("Off"), m.horizontalAdvance(g->title())) + 20);
        const QMargins margins = g->layout()->contentsMargins();
        for (auto* b : g->findChildren<QRadioButton*>())
            EXPECT_GE(g->width(), b->sizeHint().width() + margins.left() + margins.right()) << b->text().toStdString();
    }
}

// The clock's check box reads in full in the font in force, a large one too, and stays inside its group.
TEST(OnlineClock, TheCheckBoxShowsItsWholeText)
{
    app::test::qtApp();
    for (int points : {0, 12, 18}) {
        QWidget owner;
        // Zero leaves the default font. The font is set on the owner before the clock is made, so
        // that the clock inherits it while working out its sizes.
        if (points > 0) {
            QFont font = owner.font();
            font.setPointSize(points);
            owner.setFont(font);
        }
        TClockGroup clock(&owner);
        EXPECT_GE(clock.sync->width(), clock.sync->sizeHint().width()) << points;
        EXPECT_LT(clock.sync->geometry().right(), clock.width()) << points;
        EXPECT_GE(clock.width(), 330) << points;
    }
}
