/*
 * Checks that the starting thread counts as the GUI thread until another thread claims that role.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Thread, GuiThreadIsTheStartingThreadUntilSet)
{
    EXPECT_TRUE(ko::platform::isGuiThread());
    bool onWorker = true;
    std::thread([&] { onWorker = ko::platform::isGuiThread(); }).join();
    EXPECT_FALSE(onWorker);

    std::thread([] { ko::platform::setGuiThread(); }).join();
    EXPECT_FALSE(ko::platform::isGuiThread());
    // Takes the role back, so the shared state ends as it began.
    ko::platform::setGuiThread();
    EXPECT_TRUE(ko::platform::isGuiThread());
}

} // namespace
