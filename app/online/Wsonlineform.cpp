/*
 * Builds, places and runs the docked window in which the user sets the items a device reports.
 * UpdateControls queries the port in a job, then replays the reply into the add methods, which
 * create their tab on first use and fill it; arranging, sizing, docking and showing follow in that
 * order. User actions come back through the tabs' callbacks to handlers that turn them into
 * commands for send. updating_ keeps those handlers quiet while controls are filled, and docked_
 * lets moveEvent tell the window's own placement from the user's. setSerial has to come before
 * UpdateControls, or there is no port to query.
 */
#include "app/online/Wsonlineform.h"

#include "app/online/Wsonline11.h"
#include "ui/Guard.h"
#include "ui/Job.h"
#include "ui/Mnemonics.h"
#include "ui/Prompts.h"
#include "ui/Text.h"
#include "ui/WindowPlace.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QMoveEvent>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace verdolux {

namespace {

// Date and time come from a single reading. Two readings around midnight could pair 23:59:59 with
// the date of the next day.
DateTime computerTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}

constexpr int kDockSlack = 16; // pixels

// clears a flag when the scope ends, also by an error
struct Entered {
    bool& flag;
    // The destructor writes false, not the earlier value, so a second Entered on the same flag
    // would clear it while the outer scope still runs. The handlers therefore test their flag
    // before they enter.
    explicit Entered(bool& f) : flag(f) { flag = true; }
    ~Entered() { flag = false; }
};

} // namespace

TFormOnLine::TFormOnLine(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      PgCtrl(new QTabWidget(this))
{
    setObjectName("FormOnLine");
    setWindowTitle("Online");
    setAttribute(Qt::WA_DeleteOnClose);
    PgCtrl->setObjectName("PgCtrl");
    PgCtrl->setTabPosition(QTabWidget::South);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(PgCtrl);
    // This size stays when no item makes a tab, as UpdateControls then has nothing to fit.
    resize(325, 53);
    connect(PgCtrl, &QTabWidget::currentChanged, this, [this] {
        ui::guard([this] {
            if (!updating_)
                fitToActiveTab();
        });
    });
}

bool TFormOnLine::UpdateControls()
{
    // Without an open port the query is skipped, and the window is still arranged and shown with
    // the tabs it has.
    if (serial_ && serial_->isOpen()) {
        TOnlineReply reply;
        const DateTime now = computerTime();
        TQueryOutcome outcome = TQueryOutcome::answered;
        // the job reads nothing of the window: it may be destroyed meanwhile
        const QPointer<TFormOnLine> alive(this);
        // The job gets copies of the port and the timeout, but writes reply and outcome through
        // references to this stack frame, so it has to end before this function returns.
        ui::runJob([&reply, &outcome, now, port = serial_, timeoutMs = replyTimeoutMs_] {
            outcome = queryDevice(port, reply, now, timeoutMs);
        });
        // alive is tested first: once the window is gone, no member may be touched, and reply and
        // outcome are locals that can still be read.
        if (!alive || outcome == TQueryOutcome::lost)
            return false;
        if (outcome == TQueryOutcome::itemsUnread) {
            ui::prompts().message(ui::MsgKind::Error, "The device's control list could not be read.", ui::Buttons::Ok);
            if (reply.empty())
                return false; // a window without a control would explain nothing
        }
        // Filling the controls raises signals, and adding the first tab changes the current one.
        // With updating_ set, none of that sends a command or resizes the window half built.
        Entered building(updating_);
        reply.replay(*this);
    }
    arrangeTabs();
    ui::assignMnemonics(*this);
    updating_ = false;
    moveAllowed_ = false;
    // the window opens with room for the largest tab, so that none of them opens cut
    QSize largest;
    for (const TBaseTab* tab : {static_cast<TBaseTab*>(switchTab_), static_cast<TBaseTab*>(valueTab_),
                                static_cast<TBaseTab*>(timeTab_), static_cast<TBaseTab*>(protocolTab_)})
        if (tab)
            largest = largest.expandedTo(sizeFor(*tab));
    // A default QSize is invalid and counts as empty, so without tabs the size is left alone.
    if (!largest.isEmpty())
        fitTo(largest);
    // The window is placed while moves are still not taken as the user's, and before the show, so
    // that it appears in its place at once.
    dock();
    moveAllowed_ = true;
    show();
    PgCtrl->setFocus();
    return true;
}

void TFormOnLine::setTabsEnabled(bool enabled)
{
    // only the tabs the device's replies made: an empty tab would offer nothing
    TBaseTab* tabs[] = {switchTab_, valueTab_, timeTab_, protocolTab_};
    // The call goes through TBaseTab, whose setEnabled is virtual, so TTimeTab's own version runs.
    // QWidget's is not virtual, and a QWidget pointer would miss it.
    for (TBaseTab* t : tabs)
        if (t)
            t->setEnabled(enabled);
}

// Needs a parent window: dock and moveEvent test for one before they call this.
TScreenRect TFormOnLine::mainRect() const
{
    const QRect m = parentWidget()->frameGeometry();
    return {m.left(), m.top(), m.width(), m.height()};
}

int TFormOnLine::statusBand() const
{
    QWidget* main = parentWidget();
    auto* bar = main->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (!bar || bar->isHidden())
        return 0;
    // QRect::bottom is the last row inside, hence the 1. A frame with top 100 and height 600 has
    // bottom 699; with the bar's top at 670 the band is 700 - 670 = 30.
    return main->frameGeometry().bottom() + 1 - bar->mapToGlobal(QPoint(0, 0)).y();
}

TScreenRect TFormOnLine::screenRect() const
{
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    // Without a screen the width is 0, which the callers take as no limit.
    const QRect a = screen ? screen->availableGeometry() : QRect();
    return {a.left(), a.top(), a.width(), a.height()};
}

void TFormOnLine::dock()
{
    if (!parentWidget())
        return;
    const QRect w = frameGeometry();
    // With no place for this mode the window stays where it is, and docked_ and dockedFrame_ keep
    // their old values.
    if (auto p = dockPlace(dockMode_, mainRect(), w.width(), w.height(), statusBand())) {
        const TScreenRect screen = screenRect();
        if (screen.width > 0)
            p = insideScreen(*p, w.width(), w.height(), screen);
        // Both are recorded before the move, because move can call moveEvent at once, and that
        // compares the new position with them.
        docked_ = QPoint(p->first, p->second);
        dockedFrame_ = w.size();
        move(docked_);
    }
}

void TFormOnLine::setDockMode(int mode)
{
    dockMode_ = mode;
    dock();
}

// A window that changes its size, as on a change of tab, is placed again so that it keeps to its
// docking edge.
void TFormOnLine::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ui::guard([this] {
        if (!updating_)
            dock();
    });
}

void TFormOnLine::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    ui::guard([this] {
        // A frame the window system added after the window was placed: size and place it again with the
        // frame, as every later placement is.
        if (!updating_ && parentWidget() && frameGeometry().size() != dockedFrame_ &&
            (pos() - docked_).manhattanLength() <= kDockSlack) {
            // dock stores the new frame size before it moves the window, so the move event this
            // causes finds equal sizes and does not come here again.
            fitTo(size());
            dock();
            return;
        }
        // The window's own docking is no move of the user's; the window system may report that place
        // shifted by the frame.
        if (updating_ || !moveAllowed_ || !isActiveWindow() || !parentWidget() ||
            (pos() - docked_).manhattanLength() <= kDockSlack)
            return;
        const QRect w = frameGeometry();
        const int mode = dockModeAfterMove(dockMode_, w.top(), w.height(), mainRect().top, parentWidget()->height());
        // Only a change of mode docks the window again; with the same mode it stays where the user
        // dropped it.
        if (mode != dockMode_)
            setDockMode(mode);
    });
}

// Creates the tab on first use. The callback is set before the tab is returned, because addSwitch
// copies it into each group it makes.
TSwitchTab* TFormOnLine::getSwitchTab()
{
    if (!switchTab_) {
        switchTab_ = new TSwitchTab(PgCtrl);
        switchTab_->onClick = [this](TRadioGroupOnline* g) { ui::guard([&] { SwitchClick(g); }); };
        PgCtrl->addTab(switchTab_, switchTab_->windowTitle());
    }
    return switchTab_;
}

TValueTab* TFormOnLine::getValueTab()
{
    if (!valueTab_) {
        valueTab_ = new TValueTab(PgCtrl);
        valueTab_->onEditChange = [this](TExtraLE* e) { ui::guard([&] { EditChange(e); }); };
        // An error box takes the focus and so leaves the edit once more: while the box of one exit shows,
        // another exit is no new entry to report.
        auto once = [this](const std::function<void()>& exit) {
            if (reporting_)
                return;
            Entered showing(reporting_);
            ui::guard(exit);
        };
        valueTab_->onEditExit = [once, this](TExtraLE* e) { once([&] { EditExit(e); }); };
        valueTab_->onEditKeyUp = [once, this](TExtraLE* e, int key) { once([&] { EditKeyUp(e, key); }); };
        valueTab_->onUpDownChanging = [this](TUpDown* u, bool& allow, int v, TUpDown::Direction d) {
            ui::guard([&] { UpDownChangingEx(u, allow, v, d); });
        };
        valueTab_->onTrackChange = [this](TExtraLE* e) { ui::guard([&] { TrackBarChange(e); }); };
        PgCtrl->addTab(valueTab_, valueTab_->windowTitle());
    }
    return valueTab_;
}

TTimeTab* TFormOnLine::getTimeTab()
{
    if (!timeTab_) {
        timeTab_ = new TTimeTab(PgCtrl);
        timeTab_->onSyncClick = [this](TClockGroup* c) { ui::guard([&] { SyncClick(c); }); };
        timeTab_->onTimer = [this](TClockGroup* c) { ui::guard([&] { VLTimerTimer(c); }); };
        timeTab_->onPickerChange = [this](TClockGroup* c) { ui::guard([&] { PickerChange(c); }); };
        timeTab_->onSendClick = [this](TClockGroup* c) { ui::guard([&] { SendClick(c); }); };
        PgCtrl->addTab(timeTab_, timeTab_->windowTitle());
    }
    return timeTab_;
}

TProtocolTab* TFormOnLine::getProtocolTab()
{
    if (!protocolTab_) {
        protocolTab_ = new TProtocolTab(PgCtrl);
        protocolTab_->onClick = [this](TButtonOnline* b) { ui::guard([&] { ProtocolButtonClick(b); }); };
        PgCtrl->addTab(protocolTab_, protocolTab_->windowTitle());
    }
    return protocolTab_;
}

TRadioGroupOnline* TFormOnLine::newChoice()
{
    // The group's parent is the tab itself, not its boxClient; TValueTab::arrange finds it there
    // and moves it into the box.
    currentChoice_ = new TRadioGroupOnline(getValueTab());
    return currentChoice_;
}

void TFormOnLine::arrangeTabs()
{
    if (switchTab_)
        switchTab_->arrange();
    if (valueTab_)
        valueTab_->arrange();
    if (timeTab_)
        timeTab_->arrange();
    if (protocolTab_)
        protocolTab_->arrange();
}

QSize TFormOnLine::sizeFor(const TBaseTab& tab) const
{
    // the room around the box the window always kept, for a tab bar up to 20 pixels high
    constexpr int kAroundBox = 10, kTabBar = 20;
    // Only the part of the bar above 20 pixels is added: a bar 24 high adds 4, one 18 high adds
    // nothing.
    const QSize bar = PgCtrl->tabBar()->sizeHint();
    return {std::max(tab.neededWidth(), bar.width() + kAroundBox),
            tab.neededHeight() + std::max(0, bar.height() - kTabBar)};
}

// The resize leads to resizeEvent, which docks the window again unless updating_ is set.
void TFormOnLine::fitTo(QSize size)
{
    // the frame the window system adds stays on the screen too; before the show it is the main window's
    const QMargins frame = ui::frameMargins(*this);
    const TScreenRect screen = screenRect();
    if (screen.width > 0)
        size = size.boundedTo(QSize(screen.width, screen.height).shrunkBy(frame));
    resize(size);
}

void TFormOnLine::fitToActiveTab()
{
    // With no tab, currentWidget is null, the cast gives null and the size stays.
    if (auto* tab = dynamic_cast<TBaseTab*>(PgCtrl->currentWidget()))
        fitTo(sizeFor(*tab));
}

TFormOnLine::~TFormOnLine() { TCommandSender::handOn(std::move(sender_)); }

void TFormOnLine::setSerial(TOnlinePort* port)
{
    // The old sender is handed on before it is replaced, so that its queued commands are not tied
    // to this window or to the new port. A null port gets no new sender.
    TCommandSender::handOn(std::move(sender_));
    serial_ = port;
    if (port)
        sender_ = std::make_unique<TCommandSender>(port, tellNotSent(this));
}

void TFormOnLine::flushCommands()
{
    if (sender_)
        sender_->flush();
}

void TFormOnLine::send(const std::string& command)
{
    if (sender_)
        sender_->send(command);
}

// Compares text, not numbers, so callers first write the number in its plain form. This is what
// lets several handlers call it for one change with a single command going out.
void TFormOnLine::sendValue(TExtraLE* edit)
{
    std::string text = ui::fromQString(edit->text());
    if (text == edit->sent)
        return;
    send(valueCommand(edit->code, text));
    edit->sent = std::move(text);
}

// ---- building from the replies

void TFormOnLine::addSwitch(const SSwitch& s) { getSwitchTab()->addSwitch(s); }

void TFormOnLine::addValue(const SValue& v) { getValueTab()->addValue(v); }

void TFormOnLine::addClock(const SClock& c) { getTimeTab()->addClock(c); }

void TFormOnLine::addProtocol(const SProtocol& p) { getProtocolTab()->addProtocol(p); }

void TFormOnLine::addChoice(const SChoice& c)
{
    TRadioGroupOnline* g = newChoice();
    g->code = c.code;
    g->setTitle(ui::plainCaption(ui::toQString(c.caption)));
    g->setToolTip(plainTip(c.caption));
    g->onClick = [this](TRadioGroupOnline* group) { ui::guard([&] { SwitchClick(group); }); };
    // The items have to exist before setItemIndex, which ignores an index without a button.
    for (const auto& item : c.items)
        g->addItem(item);
    g->setItemIndex(c.selected);
}

// ---- handlers

void TFormOnLine::SwitchClick(TRadioGroupOnline* group)
{
    if (updating_)
        return;
    // No command comes back when the selection gives none, and then nothing is sent.
    if (auto command = selectionCommand(group->code, group->itemIndex()))
        send(*command);
}

void TFormOnLine::TrackBarChange(TExtraLE* edit)
{
    if (updating_ || inTrack_)
        return;
    Entered running(inTrack_);
    // addValue and EditExit place the slider with mirrored, and the same function turns its
    // position back into the value. This relies on mirrored undoing itself.
    edit->setText(QString::number(mirrored(edit->minimum, edit->maximum, edit->trackBar->value())));
    sendValue(edit);
}

void TFormOnLine::UpDownChangingEx(TUpDown* upDown, bool& allow, int newValue, TUpDown::Direction direction)
{
    if (updating_ || inUpDown_ || !allow)
        return;
    Entered running(inUpDown_);
    if (direction == TUpDown::None) {
        allow = false;
        return;
    }
    // addValue stores the value's edit in tag, which makes this cast valid.
    auto* edit = static_cast<TExtraLE*>(upDown->tag);
    // The step is not yet clamped here. At 100 with a maximum of 100, Up asks for 101; the text
    // stays "100", sendValue finds it already sent, and TUpDown clamps its own position
    // afterwards.
    const QString text = QString::number(clampTo(newValue, upDown->minimum(), upDown->maximum()));
    edit->setText(text);
    sendValue(edit);
}

void TFormOnLine::EditExit(TExtraLE* edit)
{
    if (updating_ || inExit_)
        return;
    Entered running(inExit_);
    // outside the device's range: clamped, shown and sent clamped
    const int n = editNumber(ui::fromQString(edit->text()), edit->minimum, edit->maximum);
    edit->setText(QString::number(n));
    // A changed slider position calls TrackBarChange, which inExit_ does not stop, and that
    // already sends the value. The sendValue at the end then finds nothing new; it does the
    // sending when the slider did not move or there is none.
    if (edit->trackBar)
        edit->trackBar->setValue(mirrored(edit->minimum, edit->maximum, n));
    if (edit->upDown)
        edit->upDown->setPosition(n);
    sendValue(edit);
}

void TFormOnLine::EditKeyUp(TExtraLE* edit, int key)
{
    // TExtraLE reports both Return and Enter as 13.
    if (updating_ || key != 13)
        return;
    edit->selectAll();
    EditExit(edit);
}

void TFormOnLine::EditChange(TExtraLE* edit)
{
    if (updating_)
        return;
    const std::string text = ui::fromQString(edit->text());
    const std::string digits = digitsOnly(text);
    // setText reports a change once more; that nested call finds the text equal to its digits and
    // ends.
    if (digits != text)
        edit->setText(ui::toQString(digits));
}

void TFormOnLine::ProtocolButtonClick(TButtonOnline* button)
{
    if (!updating_)
        send(runCommand(button->letter));
}

void TFormOnLine::SyncClick(TClockGroup* clock)
{
    if (updating_)
        return;
    const bool on = clock->sync->isChecked();
    clock->time->setEnabled(!on);
    clock->date->setEnabled(!on);
    if (!on)
        return;
    // One reading serves both the pickers and the command, so the device gets the time shown.
    // display blocks the pickers' signals, so PickerChange adds no second command.
    const DateTime now = computerTime();
    clock->display(now);
    send(clockCommand(now));
}

void TFormOnLine::PickerChange(TClockGroup* clock)
{
    // A change of either picker sends date and time together.
    if (!updating_)
        send(clockCommand(clock->shown()));
}

void TFormOnLine::SendClick(TClockGroup* clock)
{
    if (updating_)
        return;
    clock->time->setEnabled(true);
    clock->date->setEnabled(true);
    const QSignalBlocker block(clock->sync);
    clock->sync->setChecked(false);
}

// Counts on from the time shown, not from the computer's clock. display raises no change signal,
// so a tick sends nothing to the device.
void TFormOnLine::VLTimerTimer(TClockGroup* clock) { clock->display(nextSecond(clock->shown())); }

void registerOnlineForms(QWidget* mainWindow, const std::function<void(TDevice::TState)>& setState)
{
    // The makers keep mainWindow as a plain pointer, so it has to exist whenever one of them is
    // called.
    setOnlineFormMakers(
        [mainWindow, setState](TOnlinePort* port) -> TOnlineForm* {
            auto* form = new TfmOnline11(mainWindow);
            form->setSerial(port);
            // a device still busy when the run's time is over stays so until a presence check sees it idle
            form->setState = [setState](TDevice::TState state) {
                const bool busy = state == TDevice::kIdle && Device && Device->device()->busy;
                setState(busy ? TDevice::kBusy : state);
            };
            return form;
        },
        [mainWindow](TOnlinePort* port) -> TOnlineForm* {
            // A QPointer, because the window can be destroyed while UpdateControls waits for the
            // device; a plain pointer would then be deleted twice.
            QPointer<TFormOnLine> form = new TFormOnLine(mainWindow);
            form->setSerial(port);
            form->setDockMode(1);
            if (!form->UpdateControls()) {
                delete form.data(); // nothing when the window went during the query
                return nullptr;
            }
            return form;
        });
}

} // namespace verdolux
