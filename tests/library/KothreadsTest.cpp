/*
 * Runs worker threads for real and checks their registry slots, their reports to the GUI thread
 * and the ways they end. The thread that runs a test plays the GUI thread: exception and terminate
 * handlers run there while it waits for a worker or deletes it. The fixture sets up synchronizing
 * before the thread registry and takes them down in reverse. The registry is counted by users, so
 * a test that brings the count to zero must call initThreads again before TearDown.
 */
#include "library/Kothreads.h"
#include "library/Kolog.h"
#include "support/Files.h"
#include "support/TestPoster.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using ko::kInfinite;
using ko::TBase;
using ko::TEvent;
using ko::TThread;

// Counts its destructions.
struct Probe : TThread {
    // Static, so it carries over from test to test until SetUp resets it, and atomic, so that a
    // count raised on one thread can be read on another.
    static inline std::atomic<int> destroyed{0};
    ~Probe() override { ++destroyed; }
};

// A body that runs until it is told to end.
void runUntilTerminated(TThread* thread, TEvent& started)
{
    // The thread pointer is copied, so the body still reaches its object after deleteThread has
    // set the caller's variable to null; started is only referenced and must outlive the body's
    // use of it.
    thread->onExecute = [thread, &started](TBase*) {
        started.set();
        // Nothing sets this event, so each wait just paces the loop until terminated is seen.
        TEvent idle;
        while (!thread->terminated)
            idle.wait(1, nullptr);
    };
}

class Threads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ko::initSynchronize();
        ko::initThreads();
        Probe::destroyed = 0;
    }
    void TearDown() override
    {
        ko::doneThreads();
        ko::doneSynchronize();
    }

    ko::test::TestPoster poster;
    std::vector<std::string> reports; // GUI thread only
};

TEST_F(Threads, RegistryReusesNewestFreedSlotFirst)
{
    bool ran = false;
    TThread* t[3];
    for (int i = 0; i < 3; ++i) {
        t[i] = new TThread;
        t[i]->onExecute = [&](TBase*) { ran = true; };
        EXPECT_EQ(t[i]->registryIndex, i);
    }
    EXPECT_EQ(t[0]->waitFor(), ko::TWaitResult::failed); // never started: nothing to wait for

    delete t[1];
    t[1] = new TThread;
    EXPECT_EQ(t[1]->registryIndex, 1);

    // Slot 0 is freed first and slot 2 last, so the next two threads get 2 and then 0.
    delete t[0];
    delete t[2];
    TThread* a = new TThread;
    TThread* b = new TThread;
    EXPECT_EQ(a->registryIndex, 2);
    EXPECT_EQ(b->registryIndex, 0);
    for (TThread* thread : {a, b, t[1]})
        delete thread;
    EXPECT_FALSE(ran); // threads never resumed never run their body
}

TEST_F(Threads, BodyErrorsReachTheGuiThreadBeforeTheEnd)
{
    struct Case {
        std::function<void()> body;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {[] {}, {"terminate"}},
        {[] { throw ko::Exception("x"); }, {"exception x", "terminate"}},
        {[] { throw ko::ConvertError("bad date"); }, {"exception bad date", "terminate"}},
        {[] { throw std::runtime_error("std"); }, {"exception Unknown exception", "terminate"}},
        {[] { throw 7; }, {"exception Unknown exception", "terminate"}},
    };
    // Remembered so that the handlers can prove they run on this thread and not on the worker.
    const auto gui = std::this_thread::get_id();
    for (const Case& c : cases) {
        reports.clear();
        auto* thread = new TThread;
        thread->onExecute = [&](TBase*) { c.body(); };
        thread->onException = [&](const ko::Exception& e) {
            EXPECT_EQ(std::this_thread::get_id(), gui);
            reports.push_back("exception " + e.message());
        };
        thread->onTerminate = [&, thread](TBase* sender) {
            EXPECT_EQ(std::this_thread::get_id(), gui);
            EXPECT_EQ(sender, thread);
            reports.push_back("terminate");
        };
        EXPECT_EQ(thread->resume(), 1);
        EXPECT_EQ(thread->resume(), 0);
        EXPECT_FALSE(thread->suspended);
        // the reports run while the GUI thread waits for the thread's end
        EXPECT_EQ(thread->waitFor(), ko::TWaitResult::signalled);
        EXPECT_EQ(reports, c.expected) << "case " << (&c - cases);
        delete thread;
    }
}

TEST_F(Threads, DeletingARunningThreadServesItsReportsUntilItEnds)
{
    TEvent started;
    TThread* thread = new TThread;
    runUntilTerminated(thread, started);
    bool ownerSawNull = false;
    // thread is captured by reference, so the handler looks at the caller's variable and shows
    // that deleteThread clears it before the end report is served.
    thread->onTerminate = [&](TBase*) { ownerSawNull = thread == nullptr; };
    thread->resume();
    EXPECT_EQ(started.wait(kInfinite, nullptr), ko::TWaitResult::signalled);

    ko::deleteThread(thread);
    EXPECT_EQ(thread, nullptr);
    EXPECT_TRUE(ownerSawNull);
    ko::deleteThread(thread); // null: nothing
}

TEST_F(Threads, WorkerRequestRunsWhileGuiThreadWaitsForAnotherThread)
{
    TEvent started;
    TThread* reporter = new TThread;
    TThread* waited = new TThread;
    // the other thread can end only once the reporter's request has run
    reporter->onExecute = [&](TBase*) {
        ko::synchronize(
            nullptr, [&](TBase*) { reports.push_back("report"); }, true);
        // Comes after the request, so the end of the waited thread proves that the request was
        // served during waitFor.
        waited->terminate();
    };
    runUntilTerminated(waited, started);
    waited->resume();
    EXPECT_EQ(started.wait(kInfinite, nullptr), ko::TWaitResult::signalled);

    reporter->resume();
    waited->waitFor();
    EXPECT_EQ(reports, (std::vector<std::string>{"report"}));
    delete waited;
    delete reporter;
}

// Set when a thread has really exited, after its object has gone.
TEvent exited;
struct ExitSignal {
    ~ExitSignal() { exited.set(); }
};

TEST_F(Threads, FreeOnTerminateThreadDeletesItselfAndFreesItsSlot)
{
    // The event is global and may still be set from an earlier run in the same process.
    exited.reset();
    // Holds slot 0, so the self-deleting thread gets slot 1, the one that next must find free.
    TThread before;
    auto* thread = new Probe;
    thread->freeOnTerminate = true;
    thread->onExecute = [](TBase*) {
        // A thread_local is destroyed when its thread exits, which is after the body has returned,
        // so exited is set no earlier than that.
        thread_local ExitSignal signal;
        (void)signal;
    };
    thread->onTerminate = [&](TBase*) { reports.push_back("terminate"); };
    // From here on the object may be deleted at any moment, so the test waits on exited and not on
    // the thread.
    thread->resume();
    EXPECT_EQ(exited.wait(kInfinite, nullptr), ko::TWaitResult::signalled);
    EXPECT_EQ(Probe::destroyed, 1);
    EXPECT_EQ(reports, std::vector<std::string>{"terminate"});
    TThread next;
    EXPECT_EQ(next.registryIndex, 1); // its slot was freed
}

TEST_F(Threads, LastDoneThreadsTakesBackARunningFreeOnTerminateThread)
{
    // A second user next to the one from SetUp, so the second doneThreads below is the last one.
    ko::initThreads();
    TEvent started;
    auto* thread = new Probe;
    thread->freeOnTerminate = true;
    runUntilTerminated(thread, started);
    thread->onTerminate = [&](TBase*) { reports.push_back("terminate"); };
    thread->resume();
    EXPECT_EQ(started.wait(kInfinite, nullptr), ko::TWaitResult::signalled);
    ko::doneThreads();
    ko::doneThreads(); // stops it, serves its end report and deletes it once: it no longer deletes itself
    EXPECT_EQ(Probe::destroyed, 1);
    EXPECT_EQ(reports, std::vector<std::string>{"terminate"});
    TThread next;
    EXPECT_EQ(next.registryIndex, 0);
    ko::initThreads(); // for TearDown
}

TEST_F(Threads, LastDoneThreadsDeletesThreadsStillRegistered)
{
    const std::string path = ::testing::TempDir() + "kothreads.log";
    ko::logOpen(path.c_str());
    ko::initThreads();
    TEvent started[2];
    for (TEvent& s : started) {
        auto* thread = new Probe;
        runUntilTerminated(thread, s);
        thread->resume();
        EXPECT_EQ(s.wait(kInfinite, nullptr), ko::TWaitResult::signalled);
    }
    ko::doneThreads(); // a user is left
    EXPECT_EQ(Probe::destroyed, 0);
    ko::doneThreads();
    EXPECT_EQ(Probe::destroyed, 2);
    ko::logClose();

    TThread next;
    EXPECT_EQ(next.registryIndex, 0);
    const std::string log = vltest::readFile(path);
    EXPECT_NE(log.find("doneThreads -> deleting 2 threads still registered\n"), std::string::npos) << log;
    ko::initThreads(); // for TearDown
}

TEST(ThreadsWithoutQueue, WaitForJoinsAndReportsAreDropped)
{
    ko::initThreads();
    bool reported = false;
    bool ran = false;
    {
        // The block ends the thread object's life before the checks, so a report served by its
        // destructor would show up too.
        TThread thread;
        thread.onExecute = [&](TBase*) { ran = true; };
        thread.onTerminate = [&](TBase*) { reported = true; };
        thread.resume();
        EXPECT_EQ(thread.waitFor(), ko::TWaitResult::signalled);
    }
    EXPECT_TRUE(ran);
    EXPECT_FALSE(reported);
    ko::doneThreads();
}

} // namespace
