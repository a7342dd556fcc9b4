// The online window of firmware 1.1: three buttons, each running one fixed protocol.
#pragma once

#include "device/Onlineform.h"

#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;

namespace verdolux {

class TfmOnline11 : public QWidget, public TOnlineForm {
public:
    explicit TfmOnline11(QWidget* owner);

    // the device's port, not owned: it outlives the window
    void setSerial(TOnlinePort* port) { serial_ = port; }
    // the device state (5 while a protocol runs, then 2)
    std::function<void(TDevice::TState)> setState;
    // the wait after a click; it blocks the GUI thread
    std::function<void(int ms)> wait;

    QPushButton* btOJIP;
    QPushButton* btOJIPR;
    QPushButton* btOJIPB;

    void btOJIPClick();
    void btOJIPRClick();
    void btOJIPBClick();

private:
    void run(int index);
    TOnlinePort* serial_ = nullptr;
};

} // namespace verdolux
