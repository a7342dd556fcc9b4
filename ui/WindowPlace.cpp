/*
 * Places a window by its outer frame: placeFrame finds the screen area, fits the frame into it and
 * takes the margins off to get the client size. Null margins stand for a frame not known yet,
 * which sends frameMargins on to its next source.
 */
#include "ui/WindowPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ui {

namespace {

// the frame as the window system reports it; null while it is not known
QMargins knownMargins(const QWidget& window)
{
    if (!window.isVisible())
        return {};
    const QRect f = window.frameGeometry();
    const QRect g = window.geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

} // namespace

QMargins frameMargins(const QWidget& window)
{
    if (QMargins own = knownMargins(window); !own.isNull())
        return own;
    if (const QWidget* parent = window.parentWidget())
        if (QMargins theirs = knownMargins(*parent->window()); !theirs.isNull())
            return theirs;
    return kFrameAllowance;
}

QRect fitInside(const QRect& frame, const QRect& area)
{
    const QSize size = frame.size().boundedTo(area.size());
    // The size was bounded to the area first, so the clamp's upper limit is never below its lower
    // one. In a room of 1000 from 0, a length of 300 at 900 moves to 700.
    auto within = [](int at, int length, int from, int room) { return std::clamp(at, from, from + room - length); };
    return {within(frame.left(), size.width(), area.left(), area.width()),
            within(frame.top(), size.height(), area.top(), area.height()), size.width(), size.height()};
}

QRect availableArea(const QWidget& window, const QRect& frame)
{
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = window.screen();
    return screen ? screen->availableGeometry() : QRect();
}

void placeFrame(QWidget& window, const QRect& frame)
{
    const QRect area = availableArea(window, frame);
    const QRect fitted = area.isEmpty() ? frame : fitInside(frame, area);
    const QMargins m = frameMargins(window);
    // resize takes the size without the frame: 800 by 600 with kFrameAllowance leaves 784 by 552.
    window.resize(fitted.width() - m.left() - m.right(), fitted.height() - m.top() - m.bottom());
    // the position of a top-level window is its frame's
    window.move(fitted.topLeft());
}

} // namespace ui
