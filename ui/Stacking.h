// Modal dialogs above every window of the program, a window that stays on top included.
#pragma once

class QWidget;

namespace ui {

// From the call on, each modal dialog, message box and file dialog that shows is made the transient of the
// program's topmost window: the modal dialog under it, else a window that stays on top, else its own
// parent's window. The window system then keeps it above that window, also when that one is clicked.
void keepDialogsOnTop();

// the window a modal dialog showing now goes above, null for its parent's own
QWidget* dialogOwner(const QWidget& dialog);

} // namespace ui
