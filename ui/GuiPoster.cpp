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

bool GuiPoster::event(QEvent* e)
{
    if (e->type() != requestType())
        return QObject::event(e);
    guard([] { ko::dispatchGuiMessage(); });
    return true;
}

} // namespace ui
