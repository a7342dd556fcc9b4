// A GUI-thread poster for tests: posts are counted and the test thread delivers them with pump().
#pragma once

#include "library/Kosync.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ko::test {

// Installs itself as the queue's poster for its lifetime.
class TestPoster : public IGuiPoster {
public:
    TestPoster();
    ~TestPoster() override;

    void post() override;

    // all posts so far, and those not yet delivered
    int posts() const;
    int pending() const;
    // delivers pending posts, including those made while delivering, until none is left; returns how many
    int pump();
    // blocks until count posts have been made in all
    void waitForPosts(int count);

private:
    mutable std::mutex lock_;
    std::condition_variable posted_;
    int posts_ = 0;
    int pending_ = 0;
};

} // namespace ko::test
