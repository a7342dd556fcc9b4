/*
 * Posts are counted under lock_ and delivered on the thread that calls pump().
 */
#include "support/TestPoster.h"

namespace ko::test {

TestPoster::TestPoster() { setGuiPoster(this); }

TestPoster::~TestPoster() { setGuiPoster(nullptr); }

void TestPoster::post()
{
    {
        std::lock_guard guard(lock_);
        ++posts_;
        ++pending_;
    }
    posted_.notify_all();
}

int TestPoster::posts() const
{
    std::lock_guard guard(lock_);
    return posts_;
}

int TestPoster::pending() const
{
    std::lock_guard guard(lock_);
    return pending_;
}

int TestPoster::pump()
{
    int delivered = 0;
    for (;;) {
        {
            // Released before dispatching, because a handler that posts takes the same lock in
            // post(); this loop then delivers that post too.
            std::lock_guard guard(lock_);
            if (pending_ == 0)
                return delivered;
            --pending_;
        }
        dispatchGuiMessage();
        ++delivered;
    }
}

void TestPoster::waitForPosts(int count)
{
    std::unique_lock guard(lock_);
    // posts_ never falls, so posts made earlier count, delivered or not.
    posted_.wait(guard, [&] { return posts_ >= count; });
}

} // namespace ko::test
