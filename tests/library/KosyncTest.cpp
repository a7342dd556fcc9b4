#include "library/Kosync.h"
#include "library/Kolog.h"
#include "support/Files.h"
#include "support/TestPoster.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using ko::kInfinite;
using ko::TBase;
using ko::TEvent;

// Runs fn on a worker thread and waits for it.
template <class F> void onWorker(F fn) { std::thread(fn).join(); }

class Synchronize : public ::testing::Test {
protected:
    void SetUp() override { ko::initSynchronize(); }
    void TearDown() override { ko::doneSynchronize(); }

    // queues from a worker without waiting, as a worker's report would be
    void queueFromWorker(std::function<void()> proc)
    {
        onWorker([&] {
            ko::synchronize(
                nullptr, [proc](TBase*) { proc(); }, false);
        });
    }

    ko::test::TestPoster poster;
    std::vector<std::string> ran;
};

TEST(SynchronizeWithoutQueue, WaitsReturnThreeAndRequestsNeverRun)
{
    ko::test::TestPoster poster;
    TEvent event;
    event.set();
    bool ran = false;
    auto check = [&] {
        EXPECT_EQ(event.wait(kInfinite, nullptr), ko::TWaitResult::noQueue);
        EXPECT_EQ(ko::waitForHandle(&event, kInfinite, nullptr), ko::TWaitResult::noQueue);
        ko::synchronize(
            nullptr, [&](TBase*) { ran = true; }, true);
        onWorker([&] {
            ko::synchronize(
                nullptr, [&](TBase*) { ran = true; }, true);
        });
    };
    check(); // before initSynchronize

    ko::initSynchronize();
    ko::initSynchronize();
    ko::doneSynchronize();
    EXPECT_EQ(event.wait(kInfinite, nullptr), ko::TWaitResult::signalled); // one reference is left
    ko::doneSynchronize();

    check(); // after the last doneSynchronize
    EXPECT_FALSE(ran);
    EXPECT_EQ(poster.posts(), 0);
}

TEST_F(Synchronize, WaitResultsOnEitherThread)
{
    struct Case {
        bool handleSet;
        bool extraGiven;
        bool extraSet;
        uint32_t milliseconds;
        ko::TWaitResult expected;
    };
    const Case cases[] = {
        {true, false, false, kInfinite, ko::TWaitResult::signalled},
        {false, false, false, 0, ko::TWaitResult::timeout},
        {false, true, false, 0, ko::TWaitResult::timeout},
        {false, true, true, kInfinite, ko::TWaitResult::stopped},
        {true, true, true, kInfinite, ko::TWaitResult::signalled}, // the awaited handle comes first
    };
    for (const Case& c : cases) {
        TEvent handle, extra;
        if (c.handleSet)
            handle.set();
        if (c.extraSet)
            extra.set();
        TEvent* extraHandle = c.extraGiven ? &extra : nullptr;
        ko::TWaitResult onGui = handle.wait(c.milliseconds, extraHandle);
        ko::TWaitResult onWorkerThread = ko::TWaitResult::failed;
        onWorker([&] { onWorkerThread = handle.wait(c.milliseconds, extraHandle); });
        EXPECT_EQ(onGui, c.expected) << "case " << (&c - cases);
        EXPECT_EQ(onWorkerThread, c.expected) << "case " << (&c - cases);
    }
    EXPECT_EQ(ko::waitForHandle(nullptr, 0, nullptr), ko::TWaitResult::failed);
}

TEST_F(Synchronize, EventStaysSetUntilReset)
{
    TEvent event;
    event.set();
    EXPECT_EQ(event.wait(0, nullptr), ko::TWaitResult::signalled);
    EXPECT_EQ(event.wait(0, nullptr), ko::TWaitResult::signalled);
    event.reset();
    EXPECT_EQ(event.wait(0, nullptr), ko::TWaitResult::timeout);
}

TEST_F(Synchronize, GuiWaitServesEarlierRequestsUntilItsHandleIsSet)
{
    TEvent event;
    queueFromWorker([&] { ran.push_back("a"); });
    queueFromWorker([&] {
        ran.push_back("b");
        event.set();
    });
    queueFromWorker([&] { ran.push_back("c"); });
    EXPECT_EQ(poster.posts(), 3);

    EXPECT_EQ(event.wait(kInfinite, nullptr), ko::TWaitResult::signalled);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));

    // the GUI thread's own request always waits, posts nothing, and runs after those queued before it
    ko::synchronize(
        nullptr, [&](TBase*) { ran.push_back("gui"); }, false);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "gui"}));

    // every run posted once more; those messages find the queue empty and post nothing
    EXPECT_EQ(poster.posts(), 7);
    EXPECT_EQ(poster.pump(), 7);
    EXPECT_EQ(poster.posts(), 7);
    EXPECT_EQ(ran.size(), 4u);
}

TEST_F(Synchronize, AwaitedHandleWinsOverQueuedRequest)
{
    TEvent event;
    event.set();
    queueFromWorker([&] { ran.push_back("queued"); });
    EXPECT_EQ(event.wait(kInfinite, nullptr), ko::TWaitResult::signalled);
    EXPECT_TRUE(ran.empty());

    poster.pump();
    EXPECT_EQ(ran, (std::vector<std::string>{"queued"}));
}

TEST_F(Synchronize, WorkerRequestRunsOnGuiThreadAndReleasesItsCaller)
{
    std::thread::id ranOn;
    std::thread worker([&] {
        ko::synchronize(
            nullptr, [&](TBase*) { ranOn = std::this_thread::get_id(); }, true);
        ran.push_back("worker resumed");
    });
    poster.waitForPosts(1);
    EXPECT_TRUE(ran.empty());
    poster.pump();
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(ran, (std::vector<std::string>{"worker resumed"}));
}

TEST_F(Synchronize, ThrowingRequestIsLoggedAndReleasesItsCaller)
{
    const std::string path = ::testing::TempDir() + "kosync.log";
    ko::logOpen(path.c_str());
    std::thread worker([&] {
        ko::synchronize(
            nullptr, [](TBase*) { ko::logError("broken"); }, true);
        ko::synchronize(
            nullptr, [](TBase*) { throw 1; }, true);
        ko::synchronize(
            nullptr, [&](TBase*) { ran.push_back("later"); }, true);
    });
    for (int posted = 1; posted <= 5; posted += 2) {
        poster.waitForPosts(posted);
        poster.pump();
    }
    worker.join();
    ko::logClose();
    EXPECT_EQ(ran, (std::vector<std::string>{"later"}));

    const std::string line = "TSyncExecute::executeRequest -> Error in request.Proc\n";
    std::string log = vltest::readFile(path);
    size_t first = log.find("broken\n" + line);
    ASSERT_NE(first, std::string::npos) << log;
    size_t second = log.find(line, first + 7 + line.size());
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_EQ(log.find(line, second + line.size()), std::string::npos) << log;
}

TEST_F(Synchronize, DestroyingTheQueueRunsNothingAndReleasesWaiters)
{
    std::vector<std::thread> workers;
    for (int i = 0; i < 2; ++i)
        workers.emplace_back([&] {
            ko::synchronize(
                nullptr, [&](TBase*) { ran.push_back("run"); }, true);
        });
    poster.waitForPosts(2);
    ko::doneSynchronize();
    for (std::thread& w : workers)
        w.join();
    EXPECT_TRUE(ran.empty());

    EXPECT_EQ(poster.pump(), 2); // messages after the queue has gone do nothing
    EXPECT_TRUE(ran.empty());
    ko::initSynchronize(); // for TearDown
}

TEST_F(Synchronize, StopReleasesTheGuiThreadsWaitWithFour)
{
    // the queue goes away on another thread while the GUI thread waits; the request that starts it
    // runs inside the GUI thread's wait, so the wait has surely begun
    std::thread closer;
    queueFromWorker([&] { closer = std::thread([] { ko::doneSynchronize(); }); });
    TEvent never;
    EXPECT_EQ(never.wait(kInfinite, nullptr), ko::TWaitResult::stopped);
    closer.join();
    EXPECT_EQ(never.wait(0, nullptr), ko::TWaitResult::noQueue);
    ko::initSynchronize(); // for TearDown
}

} // namespace

// A report that waits until it has run or its thread is stopped: on the stop its thread goes on at once,
// whether its request is still queued or already running, and the request runs in its turn all the same.
TEST_F(Synchronize, AStopEndsAWaitingReportWhereverItsRequestIs)
{
    enum class Where { queued, running, done };
    for (Where where : {Where::queued, Where::running, Where::done}) {
        SCOPED_TRACE(int(where));
        TEvent stop, left;
        bool run = false, leftWhileRunning = false;
        ko::TWaitResult result = ko::TWaitResult::failed;
        const int before = poster.posts();
        std::thread reporter([&] {
            result = ko::synchronize(
                nullptr,
                [&](TBase*) {
                    if (where == Where::running) {
                        stop.set();
                        leftWhileRunning = left.wait(10000, nullptr) == ko::TWaitResult::signalled;
                    }
                    run = true;
                },
                stop);
            left.set();
        });
        poster.waitForPosts(before + 1);
        if (where == Where::queued)
            stop.set();
        else
            poster.pump();
        reporter.join();
        if (where == Where::done)
            stop.set(); // a stop after the request ran changes nothing
        EXPECT_EQ(run, where != Where::queued);
        ko::serveRequests();
        EXPECT_EQ(result, where == Where::done ? ko::TWaitResult::signalled : ko::TWaitResult::stopped);
        EXPECT_TRUE(run);
        EXPECT_EQ(leftWhileRunning, where == Where::running);
    }
}

// A sender that goes takes its queued requests with it; the others still run, and every waiter is free.
TEST_F(Synchronize, WithdrawnRequestsOfAGoingSenderNeverRun)
{
    TBase going;
    std::vector<std::string> order;
    TEvent never;
    std::thread reporter([&] {
        ko::synchronize(
            &going, [&](TBase*) { order.push_back("going"); }, never);
    });
    poster.waitForPosts(1);
    queueFromWorker([&] { order.push_back("staying"); });
    ko::withdrawRequests(&going);
    reporter.join(); // released by the withdrawal
    ko::serveRequests();
    EXPECT_EQ(order, std::vector<std::string>{"staying"});
}
