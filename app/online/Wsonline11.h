// The online window of firmware 1.1: three buttons, each running one fixed protocol.
#pragma once

#include "device/Onlineform.h"

#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;

namespace verdolux {

// What an online window's sender calls with a command the port did not take: the user is told so on the
// GUI thread, while the window is still there.
TCommandSender::TNotSent tellNotSent(QWidget* window);

class TfmOnline11 : public QWidget, public TOnlineForm {
public:
    explicit TfmOnline11(QWidget* owner);
    // the commands still queued go on without the window: closing it never waits for the port
    ~TfmOnline11() override { TCommandSender::handOn(std::move(sender_)); }

    // the device's port, not owned: it outlives the window
    void setSerial(TOnlinePort* port)
    {
        TCommandSender::handOn(std::move(sender_));
        if (port)
            sender_ = std::make_unique<TCommandSender>(port, tellNotSent(this));
    }
    // waits until the commands given so far are on the line
    void flushCommands()
    {
        if (sender_)
            sender_->flush();
    }
    // the device state (5 while a protocol runs, then 2); the end of a run may call it after the window
    // is gone
    std::function<void(TDevice::TState)> setState;
    // how the run's time passes: by default a single-shot timer; the window closes at once during a run
    // and the run still ends
    TDelay wait;

    QPushButton* btOJIP;
    QPushButton* btOJIPR;
    QPushButton* btOJIPB;

    void btOJIPClick();
    void btOJIPRClick();
    void btOJIPBClick();

private:
    void run(int index);
    std::unique_ptr<TCommandSender> sender_;
};

} // namespace verdolux
