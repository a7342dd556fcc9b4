// The online-control window of firmware 1.2 and later: one tab per kind of item the device reports,
// docked to the right edge of the main window.
#pragma once

#include "app/online/Onlinelogic.h"
#include "app/online/Wsonlinetabs.h"

#include <QWidget>

#include <functional>
#include <memory>

class QTabWidget;

namespace verdolux {

class TFormOnLine : public QWidget, public TOnlineForm, private TOnlineSink {
public:
    // owner: the main window the window docks to
    explicit TFormOnLine(QWidget* owner);
    // the commands still queued go on without the window: closing it never waits for the port
    ~TFormOnLine() override;

    // the device's port, not owned: it outlives the window
    void setSerial(TOnlinePort* port);
    // waits until the commands given so far are on the line
    void flushCommands();
    // how long a reply byte is waited for
    void setReplyTimeout(int ms) { replyTimeoutMs_ = ms; }
    // asks the device (off the GUI thread), builds the tabs, sizes, docks and shows the window; false,
    // with nothing built or shown, when the device went away meanwhile or the window was destroyed
    // during the query (then nothing of it runs after the query), or, after telling the user, when its
    // control list could not be read and nothing came
    bool UpdateControls();
    void setTabsEnabled(bool enabled);
    void dock();
    void setDockMode(int mode);
    int dockMode() const { return dockMode_; }

    TSwitchTab* getSwitchTab();
    TValueTab* getValueTab();
    TTimeTab* getTimeTab();
    TProtocolTab* getProtocolTab();
    TRadioGroupOnline* newChoice();
    void arrangeTabs();
    // The client size for the active tab; never narrower than the whole tab bar (no scroll arrows) nor
    // lower than the tab bar and the tab take at the platform's font, nor larger than the screen.
    void fitToActiveTab();
    // sends the edit's text once: nothing when the device has that value already
    void sendValue(TExtraLE* edit);

    QTabWidget* PgCtrl;

    // handlers of the controls
    void SwitchClick(TRadioGroupOnline* group);
    void TrackBarChange(TExtraLE* edit);
    void UpDownChangingEx(TUpDown* upDown, bool& allow, int newValue, TUpDown::Direction direction);
    void EditExit(TExtraLE* edit);
    void EditKeyUp(TExtraLE* edit, int key);
    void EditChange(TExtraLE* edit);
    void ProtocolButtonClick(TButtonOnline* button);
    void SyncClick(TClockGroup* clock);
    void PickerChange(TClockGroup* clock);
    void SendClick(TClockGroup* clock);
    void VLTimerTimer(TClockGroup* clock);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void addSwitch(const SSwitch& s) override;
    void addValue(const SValue& v) override;
    void addClock(const SClock& c) override;
    void addChoice(const SChoice& c) override;
    void addProtocol(const SProtocol& p) override;
    void send(const std::string& command);
    TScreenRect mainRect() const;
    // the height of the main window's status bar and of the frame under it, 0 without a status bar
    int statusBand() const;
    // where windows go on the main window's screen
    TScreenRect screenRect() const;
    // the client size that shows the tab bar whole and the tab's box
    QSize sizeFor(const TBaseTab& tab) const;
    // the client size, within the screen
    void fitTo(QSize size);

    TOnlinePort* serial_ = nullptr;
    std::unique_ptr<TCommandSender> sender_;
    TSwitchTab* switchTab_ = nullptr;
    TValueTab* valueTab_ = nullptr;
    TTimeTab* timeTab_ = nullptr;
    TProtocolTab* protocolTab_ = nullptr;
    TRadioGroupOnline* currentChoice_ = nullptr;
    bool updating_ = false;
    bool moveAllowed_ = false;
    int dockMode_ = 1;
    QPoint docked_{-1000000, -1000000}; // where dock() last put the window
    QSize dockedFrame_;                 // the frame size it used: the window system may add the frame later
    int replyTimeoutMs_ = TSerialStream::kByteTimeoutMs;
    // re-entry guards
    bool inTrack_ = false, inUpDown_ = false, inExit_ = false;
    bool reporting_ = false; // an edit's exit or Return runs, with the error box it may show
};

// Sets the makers through which the device driver creates the online windows, owned by the main window:
// the 1.1 window with setState for the device state of its runs, the 1.2 window docked and built.
void registerOnlineForms(QWidget* mainWindow, const std::function<void(TDevice::TState)>& setState);

} // namespace verdolux
