// Ends the test program when a scope does not end in time: a wait without end then fails the run at
// once, with its name, instead of holding it until ctest's time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace ko::test {

class Watchdog {
public:
    Watchdog(const char* what, std::chrono::milliseconds limit)
        : thread_([this, what, limit] {
              std::unique_lock guard(lock_);
              if (!ended_.wait_for(guard, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "Watchdog: %s did not end within %lld ms\n", what,
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard guard(lock_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex lock_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_; // last: it starts once the members above exist
};

} // namespace ko::test
