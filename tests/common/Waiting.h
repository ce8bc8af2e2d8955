#pragma once

// Waiting in the tests of blocking primitives: for a condition, for the time that shows a
// thread stays blocked, for another thread's try or lock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qztest {

// Time given to a thread that should stay blocked to show that it does not.
constexpr std::chrono::milliseconds kBlockedGrace{30};

// Returns once `condition()` holds, looking every millisecond.
template <typename Condition> void awaitUntil(Condition condition) {
    while (!condition())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Whether `condition()` holds within `limit`, looking every millisecond.
template <typename Condition>
bool awaitWithin(std::chrono::milliseconds limit, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Whether another thread's tryLock gets in; it unlocks again at once when it does.
template <typename Mutex> bool tryLockElsewhere(Mutex& mutex) {
    bool entered = false;
    std::thread other([&] {
        entered = mutex.tryLock();
        if (entered) mutex.unlock();
    });
    other.join();
    return entered;
}

// For a recursive mutex the calling thread holds twice: a third hold through tryLock, another
// thread's tryLock failing until all three holds are released and then getting in.
template <typename Mutex> void expectReentryClosedToOthersUntilFullyReleased(Mutex& mutex) {
    EXPECT_TRUE(mutex.tryLock());
    EXPECT_FALSE(tryLockElsewhere(mutex));
    // Three holds: two unlocks still leave it owned
    mutex.unlock();
    mutex.unlock();
    EXPECT_FALSE(tryLockElsewhere(mutex));
    mutex.unlock();
    EXPECT_TRUE(tryLockElsewhere(mutex));
}

// For a mutex the calling thread holds: another thread's `lock(mutex)` stays blocked, and gets
// in once the caller unlocks.
template <typename Mutex, typename Lock> void expectLockWaitsForTheOwner(Mutex& mutex, Lock lock) {
    std::atomic<bool> entered{false};
    std::thread other([&] {
        lock(mutex);
        entered.store(true);
        mutex.unlock();
    });
    std::this_thread::sleep_for(kBlockedGrace);
    EXPECT_FALSE(entered.load());
    mutex.unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

} // namespace qztest
