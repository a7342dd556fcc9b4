#include "ui/GuiPoster.h"

#include "ui/Guard.h"

#include <QCoreApplication>

namespace ui {

GuiPoster::GuiPoster() { setObjectName("GuiPoster"); }

QEvent::Type GuiPoster::requestType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void GuiPoster::post()
{
    // postEvent is thread-safe and takes the event over
    QCoreApplication::postEvent(this, new QEvent(requestType()));
}

// The request events are the only ones of a user type this object gets. Nothing here reads the event: it
// was made on another thread, and the order of the two is kept by Qt's event queue, where
// ThreadSanitizer cannot see it.
void GuiPoster::customEvent(QEvent*)
{
    guard([] { ko::dispatchGuiMessage(); });
}

} // namespace ui
