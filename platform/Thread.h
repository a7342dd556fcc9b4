// Which thread is the GUI thread: the one that started the program, unless set otherwise.
#pragma once

namespace ko::platform {

// true on the GUI thread
bool isGuiThread();
// makes the calling thread the GUI thread (the program start does this implicitly; tests may call it)
void setGuiThread();

} // namespace ko::platform
