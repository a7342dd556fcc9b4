/*
 * Threads hand closures to the GUI thread through one queue, and all waits block on one shared
 * lock and condition. A request is pushed with an optional done event, the poster wakes the GUI
 * thread, and executeRequest runs the closure and sets the event. A GUI thread that waits runs
 * queued requests meanwhile, so a thread it waits for still gets its own requests served. The free
 * functions enter through TSyncCall, whose count holds up the destructor. The queue's lock may be
 * held while the wait lock is taken, never the reverse.
 */
#include "library/Kosync.h"

#include "library/Kolog.h"
#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>

namespace ko {

namespace {

// One lock and one condition for every event, the process-wide instance pointer and its users.
// Notified under the lock, so that a waiter that wakes can destroy the event or the queue at once.
std::mutex& waitLock()
{
    static std::mutex lock;
    return lock;
}

std::condition_variable& waitChange()
{
    static std::condition_variable change;
    return change;
}

TSyncExecute* instance = nullptr; // guarded by waitLock
std::atomic<IGuiPoster*> poster{nullptr};

} // namespace

// Holds the process-wide instance for one call, so that a queue being destroyed waits until the call has left.
class TSyncCall {
public:
    // The pointer is read and the count raised under one lock; otherwise the destructor could find
    // no users in between and finish, leaving p_ dangling.
    TSyncCall()
    {
        std::lock_guard guard(waitLock());
        p_ = instance;
        if (p_)
            ++p_->users_;
    }
    ~TSyncCall()
    {
        if (!p_)
            return;
        std::lock_guard guard(waitLock());
        --p_->users_;
        waitChange().notify_all();
    }
    TSyncCall(const TSyncCall&) = delete;
    TSyncCall& operator=(const TSyncCall&) = delete;

    explicit operator bool() const { return p_ != nullptr; }
    TSyncExecute* operator->() const { return p_; }

private:
    TSyncExecute* p_;
};

void TCritical::lock() { mutex_.lock(); }

void TCritical::unlock() { mutex_.unlock(); }

TWaitResult TEvent::wait(uint32_t milliseconds, TEvent* extra) { return waitForHandle(this, milliseconds, extra); }

void TEvent::set()
{
    std::lock_guard guard(waitLock());
    signalled_ = true;
    waitChange().notify_all();
}

void TEvent::reset()
{
    std::lock_guard guard(waitLock());
    signalled_ = false;
}

TWaitResult waitForHandle(TEvent* handle, uint32_t milliseconds, TEvent* extra)
{
    TSyncCall queue;
    if (!queue)
        return TWaitResult::noQueue;
    return queue->waitFor(handle, milliseconds, extra);
}

void setGuiPoster(IGuiPoster* p) { poster = p; }

void dispatchGuiMessage()
{
    TSyncCall queue;
    if (queue)
        queue->executeRequest();
}

TSyncExecute::~TSyncExecute()
{
    {
        // The pointer is cleared first so that no new call can enter while the count falls to
        // zero. It is left alone when this object is not the process-wide one.
        std::lock_guard guard(waitLock());
        if (instance == this)
            instance = nullptr;
    }
    stop();
    // waiters released by the stop event are still inside this object until they have seen it
    std::unique_lock guard(waitLock());
    waitChange().wait(guard, [this] { return users_ == 0; });
}

void TSyncExecute::synchronize(TBase* sender, const TNotifyProc& proc, bool wait)
{
    bool gui = platform::isGuiThread();
    // shared with the queued request, so a request whose waiter has gone sets an event that still exists
    Ref<TEvent> done;
    // On the GUI thread the event is made even when wait is false: waitFor then runs the queue,
    // older requests first, until this one is done. Elsewhere, without wait, the call returns
    // after posting.
    if (wait || gui)
        done.reset(new TEvent);
    {
        // Were queued_ set after this lock is released, the GUI thread could empty the queue in
        // between and the event would stay signalled over an empty queue.
        std::lock_guard<TCritical> guard(queue_);
        queue_.push_back({done, sender, proc});
        queued_.set();
    }
    if (!gui)
        post();
    if (done)
        waitFor(done.get(), kInfinite, nullptr);
}

TWaitResult TSyncExecute::synchronize(TBase* sender, const TNotifyProc& proc, TEvent& stop)
{
    if (platform::isGuiThread()) {
        synchronize(sender, proc, true); // runs it at once
        return TWaitResult::signalled;
    }
    // shared with the queued request, which sets it also after its waiter has gone
    Ref<TEvent> done(new TEvent);
    {
        std::lock_guard<TCritical> guard(queue_);
        queue_.push_back({done, sender, proc});
        queued_.set();
    }
    post();
    // A request that has run counts as signalled even if stop is set too. After stopped it may
    // still be queued, so whatever proc refers to must outlive this call.
    return waitFor(done.get(), kInfinite, &stop);
}

void TSyncExecute::serve()
{
    while (executeRequest()) {
    }
}

void TSyncExecute::withdraw(const TBase* sender)
{
    std::deque<TSyncRequest> gone;
    {
        std::lock_guard<TCritical> guard(queue_);
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (it->sender == sender) {
                gone.push_back(std::move(*it));
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
        if (queue_.empty())
            queued_.reset();
    }
    // A waiter released here gets signalled, just as if its request had run.
    for (const TSyncRequest& request : gone)
        if (request.done)
            request.done->set();
}

bool TSyncExecute::executeRequest()
{
    TSyncRequest request;
    bool found = false;
    {
        std::lock_guard<TCritical> guard(queue_);
        if (!queue_.empty()) {
            request = std::move(queue_.front());
            queue_.pop_front();
            found = true;
        }
        if (queue_.empty())
            queued_.reset();
    }
    if (!found)
        return false;

    // The closure runs with no lock held, so it may queue or withdraw requests. An exception ends
    // here, since otherwise done would stay unset and its waiter would block on.
    try {
        if (request.proc)
            request.proc(request.sender);
    } catch (...) {
        logPrint("TSyncExecute::executeRequest -> Error in request.Proc\n");
    }
    if (request.done)
        request.done->set();
    // With one request queued, the first dispatch runs it and posts again; the second finds the
    // queue empty and returns false above without posting, which ends the chain.
    post();
    return true;
}

void TSyncExecute::stop() { stopped_.set(); }

// The lowest signalled index wins, so callers order list by priority. A hit leaves the event
// signalled.
int TSyncExecute::waitAny(TEvent* const* list, int count, uint32_t milliseconds)
{
    int hit = -1;
    auto signalled = [&] {
        for (int i = 0; i < count; ++i)
            if (list[i]->signalled_) {
                hit = i;
                return true;
            }
        return false;
    };
    std::unique_lock guard(waitLock());
    // Taken as a number, kInfinite would end the wait after about 49.7 days. The finite branch
    // fixes its deadline once, so wake-ups for unrelated events do not lengthen it.
    if (milliseconds == kInfinite)
        waitChange().wait(guard, signalled);
    else
        waitChange().wait_until(guard, std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds),
                                signalled);
    return hit;
}

TWaitResult TSyncExecute::waitFor(TEvent* handle, uint32_t milliseconds, TEvent* extra)
{
    if (!handle)
        return TWaitResult::failed;
    if (!platform::isGuiThread()) {
        TEvent* list[] = {handle, &stopped_, extra};
        int hit = waitAny(list, extra ? 3 : 2, milliseconds);
        return hit < 0 ? TWaitResult::timeout : hit == 0 ? TWaitResult::signalled : TWaitResult::stopped;
    }
    for (;;) {
        // The handle outranks further requests, and pending requests outrank a stop. Hit 1
        // therefore loops, 2 or 3 gives stopped and -1 timeout.
        TEvent* list[] = {handle, &queued_, &stopped_, extra};
        int hit = waitAny(list, extra ? 4 : 3, milliseconds);
        if (hit != 1)
            return hit < 0 ? TWaitResult::timeout : hit == 0 ? TWaitResult::signalled : TWaitResult::stopped;
        executeRequest();
    }
}

void TSyncExecute::post()
{
    if (IGuiPoster* p = poster)
        p->post();
}

void initSynchronize()
{
    logPrint("init synchronize\n");
    std::lock_guard guard(waitLock());
    if (instance)
        instance->addRef();
    else
        instance = new TSyncExecute;
}

void doneSynchronize()
{
    logPrint("done synchronize\n");
    // The lock is dropped before release because the destructor takes it again, and a std::mutex
    // cannot be locked twice by one thread.
    TSyncExecute* p;
    {
        std::lock_guard guard(waitLock());
        p = instance;
    }
    if (p)
        p->release(); // the destructor clears the process-wide pointer
}

void synchronize(TBase* sender, const TNotifyProc& proc, bool wait)
{
    TSyncCall queue;
    if (queue)
        queue->synchronize(sender, proc, wait);
}

TWaitResult synchronize(TBase* sender, const TNotifyProc& proc, TEvent& stop)
{
    TSyncCall queue;
    if (!queue)
        return TWaitResult::noQueue;
    return queue->synchronize(sender, proc, stop);
}

void withdrawRequests(const TBase* sender)
{
    TSyncCall queue;
    if (queue)
        queue->withdraw(sender);
}

void serveRequests()
{
    TSyncCall queue;
    if (queue && platform::isGuiThread())
        queue->serve();
}

} // namespace ko
