// Work that may wait (a device exchange, a long file read) runs off the GUI thread while the GUI thread
// goes on serving its event loop: the window repaints and answers input meanwhile.
#pragma once

#include <functional>

namespace ui {

// Runs job on a thread of its own and serves the GUI thread's events until it has ended; an error that
// left the job is raised again here. Off the GUI thread, or without an application, it runs job at once.
// The caller keeps every command that would start another such job disabled meanwhile. Any window may
// close inside that loop: the caller's window either postpones its close until the job has ended, or the
// caller checks (QPointer) that its window is still there before any of its code runs again.
void runJob(const std::function<void()>& job);

} // namespace ui
