// Locks, events, the common wait and the queue that runs requests on the GUI thread.
#pragma once

#include "library/Kobase.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ko {

// Milliseconds of a wait that has no limit.
constexpr uint32_t kInfinite = 0xFFFFFFFF;

// Results of every wait.
enum class TWaitResult {
    timeout = 0,   // the time-out elapsed
    signalled = 1, // the awaited handle was signalled
    failed = 2,    // nothing could be waited for
    noQueue = 3,   // no request queue exists; nothing was waited for
    stopped = 4,   // the queue's stop event or the extra handle was signalled
};

// Re-entrant lock: the owner may lock it again and unlocks it once per lock.
class TCritical : virtual public TBase {
public:
    TCritical() = default;
    TCritical(const TCritical&) = delete;
    TCritical& operator=(const TCritical&) = delete;
    ~TCritical() override = default;

    virtual void lock();
    virtual void unlock();

    void enter() { lock(); }
    void leave() { unlock(); }

private:
    std::recursive_mutex mutex_;
};

class TEvent;

// Something that can be waited for.
class TSynchro : virtual public TBase {
public:
    // extra is one more event to wait on, null for none.
    virtual TWaitResult wait(uint32_t milliseconds, TEvent* extra) = 0;
    ~TSynchro() override = default;
};

// Manual-reset event, not signalled when created. Every event shares one process-wide lock and
// condition, so that a wait on several of them sees them in one consistent state.
class TEvent : public TSynchro {
public:
    TEvent() = default;
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    TWaitResult wait(uint32_t milliseconds, TEvent* extra) override;
    ~TEvent() override = default;

    void set();
    void reset();

private:
    friend class TSyncExecute;
    bool signalled_ = false; // guarded by the process-wide wait lock
};

// The common wait: noQueue at once without a request queue, otherwise TSyncExecute::waitFor.
TWaitResult waitForHandle(TEvent* handle, uint32_t milliseconds, TEvent* extra);

// A closure called with the sending object.
using TNotifyProc = std::function<void(TBase* sender)>;

// Reaches the GUI thread: each post asks it to call dispatchGuiMessage once, later, from its event loop.
class IGuiPoster {
public:
    virtual ~IGuiPoster() = default;
    virtual void post() = 0; // called from any thread
};

// The poster the request queue posts through (not owned); null posts nothing.
void setGuiPoster(IGuiPoster* poster);
// What the GUI thread does with one posted message: runs one queued request, if there is a queue.
void dispatchGuiMessage();

// A first-in first-out queue with the lock that guards it and an event of its own.
template <class T, class Alloc = std::allocator<T>>
class sync_deque : public std::deque<T, Alloc>, public TCritical, public TEvent {
};

// The process-wide queue of requests that run on the GUI thread.
class TSyncExecute : virtual public TBase {
public:
    struct TSyncRequest {
        Ref<TEvent> done; // set when the request has run; null when nobody waits
        TBase* sender = nullptr;
        TNotifyProc proc;
    };

    TSyncExecute() = default;
    ~TSyncExecute() override;

    // Queues proc; waits until it has run when wait is true or the caller is the GUI thread.
    void synchronize(TBase* sender, const TNotifyProc& proc, bool wait);
    // Queues proc and waits until it has run (signalled) or until stop is signalled (stopped): then the
    // caller goes on and the request runs in its turn. A thread that reports so never holds up its own
    // stop, whatever the GUI thread is doing meanwhile.
    TWaitResult synchronize(TBase* sender, const TNotifyProc& proc, TEvent& stop);
    // Runs queued requests until none is left; GUI thread only.
    void serve();
    // Takes the queued requests of sender out unrun (a sender that goes); their waiters are released.
    void withdraw(const TBase* sender);
    // Runs the oldest request on the GUI thread; false when the queue was empty.
    bool executeRequest();
    // Releases every waiter with TWaitResult::stopped.
    void stop();
    // Waits for handle; on the GUI thread it keeps running queued requests meanwhile.
    TWaitResult waitFor(TEvent* handle, uint32_t milliseconds, TEvent* extra);

private:
    friend class TSyncCall;

    // index in list of the first signalled event, -1 when the time-out elapsed first
    static int waitAny(TEvent* const* list, int count, uint32_t milliseconds);
    void post();

    sync_deque<TSyncRequest> queue_;
    TEvent queued_;  // signalled exactly while the queue holds requests
    TEvent stopped_; // set once, when the queue is destroyed
    int users_ = 0;  // calls inside this object that came through the process-wide pointer
};

// Create the process-wide queue (or add a reference to it) and release it again; GUI thread only.
// The last release waits until every call inside the queue has left, so it is never made from a request.
void initSynchronize();
void doneSynchronize();
// Runs proc on the GUI thread through the process-wide queue; does nothing when there is none.
void synchronize(TBase* sender, const TNotifyProc& proc, bool wait);
// The same, until stop is signalled (TSyncExecute::synchronize); noQueue, and proc never runs, when there
// is no queue.
TWaitResult synchronize(TBase* sender, const TNotifyProc& proc, TEvent& stop);
// Runs what the process-wide queue holds, on the GUI thread: the reports a stopped thread left behind.
void serveRequests();
// Withdraws the queued requests of a sender that is being destroyed (TSyncExecute::withdraw).
void withdrawRequests(const TBase* sender);

} // namespace ko
