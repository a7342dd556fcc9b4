#include "library/Kothreads.h"

#include "library/Kolog.h"
#include "platform/Thread.h"

#include <deque>
#include <system_error>
#include <unistd.h>

namespace ko {

namespace {

// Changed on the GUI thread, and by a thread that deletes itself at its end: hence the lock.
std::mutex registryLock;
std::vector<TThread*> slots;
std::deque<int> freeIndices;

void emptySlot(int index)
{
    if (index < 0 || index >= static_cast<int>(slots.size()) || !slots[index])
        return; // already gone with the registry
    slots[index] = nullptr;
    freeIndices.push_back(index);
}

std::atomic<int> users{0};

} // namespace

TThread::TThread() { registryIndex = registerThread(this); }

TThread::~TThread()
{
    if (!suspended) {
        terminate();
        if (handle.get_id() == std::this_thread::get_id())
            handle.detach(); // deleted on its own thread: nothing to wait for
        else
            waitFor();
    }
    if (registryIndex >= 0)
        unregisterThread(registryIndex);
}

int TThread::resume()
{
    if (!suspended)
        return 0;
    std::lock_guard gate(starting_);
    try {
        handle = std::thread(&TThread::run, this);
    } catch (const std::system_error&) {
        return -1;
    }
    suspended = false;
    return 1;
}

void TThread::terminate() { terminated = true; }

TWaitResult TThread::waitFor()
{
    if (suspended || handle.get_id() == std::this_thread::get_id())
        return TWaitResult::failed; // would never end
    if (!handle.joinable())
        return TWaitResult::signalled;
    // On the GUI thread the wait keeps serving the thread's own end reports. Whatever it ended with
    // (no queue, a failure, the queue's stop) the join then waits for the end itself.
    if (platform::isGuiThread())
        waitForHandle(&ended, kInfinite, nullptr);
    handle.join();
    return TWaitResult::signalled;
}

void TThread::run()
{
    {
        std::lock_guard gate(starting_);
    } // until resume has stored handle and suspended
    threadId = static_cast<uint32_t>(gettid());
    if (onExecute) {
        try {
            onExecute(this);
        } catch (const Exception& e) {
            fatalException = std::make_unique<Exception>(e);
        } catch (...) {
            fatalException = std::make_unique<Exception>("Unknown exception");
        }
        if (fatalException && onException)
            synchronize(
                this, [this](TBase*) { onException(*fatalException); }, true);
    }
    if (onTerminate)
        synchronize(this, onTerminate, true);
    if (freeOnTerminate && leaveToDeleteItself()) {
        delete this; // the destructor lets the platform thread go instead of joining it
        return;
    }
    ended.set();
}

bool TThread::leaveToDeleteItself()
{
    std::lock_guard guard(registryLock);
    if (registryIndex < 0)
        return false; // the last doneThreads has taken it and deletes it once it has ended
    emptySlot(std::exchange(registryIndex, -1));
    return true;
}

void deleteThread(TThread*& thread) { delete std::exchange(thread, nullptr); }

int registerThread(TThread* thread)
{
    std::lock_guard guard(registryLock);
    if (!freeIndices.empty()) {
        int index = freeIndices.back();
        freeIndices.pop_back();
        slots[index] = thread;
        return index;
    }
    slots.push_back(thread);
    return static_cast<int>(slots.size()) - 1;
}

void unregisterThread(int index)
{
    std::lock_guard guard(registryLock);
    emptySlot(index);
}

void initThreads() { ++users; }

void doneThreads()
{
    int left = --users;
    if (left < 0) {
        ++users; // no initThreads to match
        return;
    }
    if (left > 0)
        return;
    int alive = 0;
    {
        std::lock_guard guard(registryLock);
        for (TThread* thread : slots)
            alive += thread != nullptr;
    }
    if (alive > 0)
        logPrint("doneThreads -> deleting %d threads still registered\n", alive);
    // Each thread is taken out of its slot before it is deleted, so that one about to delete itself no
    // longer does; a slot is read again in case one destructor deleted another thread.
    for (size_t i = 0;; ++i) {
        TThread* thread = nullptr;
        {
            std::lock_guard guard(registryLock);
            if (i >= slots.size())
                break;
            thread = std::exchange(slots[i], nullptr);
            if (thread)
                thread->registryIndex = -1;
        }
        delete thread;
    }
    std::lock_guard guard(registryLock);
    slots.clear();
    freeIndices.clear();
}

} // namespace ko
