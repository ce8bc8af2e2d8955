/*
 * Runs a timer thread that aborts the process if the destructor does not set the shared flag
 * within the limit.
 */
#include "common/Watchdog.h"

#include <cstdio>
#include <cstdlib>

namespace qztest {

Watchdog::Watchdog(std::chrono::seconds limit)
    : thread_([this, limit] {
          std::unique_lock<std::mutex> hold(mutex_);
          if (!finished_.wait_for(hold, limit, [this] { return done_; })) {
              std::fprintf(stderr, "test still running after %lld s: a wait never ended\n",
                           static_cast<long long>(limit.count()));
              std::abort();
          }
      }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Set under the mutex, so the wake-up cannot fall between the waiter's check and its wait.
        done_ = true;
    }
    finished_.notify_one();
    thread_.join();
}

} // namespace qztest
