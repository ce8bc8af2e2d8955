#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qztest {

// Ends the process when the scope it guards outlives `limit`: a lock or a wait that wrongly
// blocks would otherwise hang the run, and a thread stuck in it cannot be joined.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace qztest
