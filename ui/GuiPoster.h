// The request queue's way onto the GUI thread: each post becomes an event of a GUI-thread object.
#pragma once

#include "library/Kosync.h"

#include <QEvent>
#include <QObject>

namespace ui {

// Create on the GUI thread; post() may be called from any thread. Each delivered event runs one queued
// request through ko::dispatchGuiMessage.
class GuiPoster : public QObject, public ko::IGuiPoster {
public:
    GuiPoster();
    ~GuiPoster() override = default;

    void post() override;

protected:
    void customEvent(QEvent* e) override;

private:
    static QEvent::Type requestType();
};

} // namespace ui
