#include "platform/Thread.h"

#include <atomic>
#include <thread>

namespace ko::platform {

namespace {

// Initialised during static initialisation, which runs on the thread that starts the program.
std::atomic<std::thread::id>& guiThread()
{
    static std::atomic<std::thread::id> id{std::this_thread::get_id()};
    return id;
}

[[maybe_unused]] const bool captured = (guiThread(), true);

} // namespace

bool isGuiThread() { return guiThread().load() == std::this_thread::get_id(); }

void setGuiThread() { guiThread().store(std::this_thread::get_id()); }

} // namespace ko::platform
