// Top-level windows placed within the available area of their screen, their frame included.
#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

namespace ui {

// Room for a frame not known yet: a title bar and thin borders, as window systems draw them at most.
inline constexpr QMargins kFrameAllowance{8, 40, 8, 8};

// The frame the window system puts around a top-level window: its own once it is shown and known, else that
// of its parent's window once known, else kFrameAllowance.
QMargins frameMargins(const QWidget& window);

// The frame rectangle nearest to `frame` that lies within `area`: as large as it fits, moved the least.
QRect fitInside(const QRect& frame, const QRect& area);

// The available area of the screen that holds the rectangle's centre, else of the window's own screen; empty
// without a screen.
QRect availableArea(const QWidget& window, const QRect& frame);

// Gives the top-level window the frame rectangle `frame`, fitted to its screen's available area: the frame's
// top-left and the client size that frameMargins leaves.
void placeFrame(QWidget& window, const QRect& frame);

} // namespace ui
