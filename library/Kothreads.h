// Threads whose body is a closure and the process-wide thread registry.
#pragma once

#include "library/Kosync.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ko {

// A closure called with an exception that left a thread's body.
using TExceptionProc = std::function<void(const Exception& error)>;

// One thread running onExecute. Created suspended: the body starts with resume. Create and delete threads
// on the GUI thread only; the one exception is a thread with freeOnTerminate, which deletes itself at its
// end. Once resumed, such a thread belongs to itself: its owner neither deletes nor waits for it (only the
// last doneThreads may still take it back while it runs).
class TThread : virtual public TBase {
public:
    TThread();
    // Stops (terminate, then waitFor) a started thread, or lets it go when called on the thread itself;
    // unregisters.
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the thread on the first call; returns the previous suspend count (1 then 0), -1 when the
    // thread cannot be created.
    int resume();
    // Asks the body to end; it polls terminated.
    void terminate();
    // Waits until the thread has ended; on the GUI thread queued requests keep running meanwhile.
    // signalled when it has ended, failed when it was never started or is the calling thread.
    TWaitResult waitFor();

    TNotifyProc onExecute;        // the body, on the thread
    TNotifyProc onTerminate;      // on the GUI thread, after the body and its exception report
    TExceptionProc onException;   // on the GUI thread, with an exception that left the body
    bool freeOnTerminate = false; // the thread deletes the object when the body and its reports are done
    std::thread handle;           // the platform thread, once resumed
    TEvent ended;                 // set when the start routine is done with the object
    std::atomic<bool> terminated{false};
    int registryIndex = -1;
    std::atomic<uint32_t> threadId{0}; // the platform's id, known once the thread runs
    bool suspended = true;
    std::unique_ptr<Exception> fatalException; // caught from the body

private:
    void run();
    // True when this thread is to delete itself; it then has left the registry already.
    bool leaveToDeleteItself();

    std::mutex starting_;
};

// Deletes the thread (which stops and waits for it) after setting the pointer to null.
void deleteThread(TThread*& thread);

// The registry: slot i holds the thread whose registryIndex is i; emptied slots are reused newest first.
int registerThread(TThread* thread);
void unregisterThread(int index);

// Count the users of the thread services; the last doneThreads deletes every thread still registered.
void initThreads();
void doneThreads();

} // namespace ko
