#include "support/platform/AtomicCounter.h"
#include "support/platform/Event.h"
#include "support/platform/RecursiveMutex.h"

#include "common/Waiting.h"
#include "common/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using qz::platform::AtomicCounter;
using qz::platform::Event;
using qz::platform::RecursiveMutex;
using qztest::awaitUntil;
using qztest::kBlockedGrace;

namespace {

// Every test here runs under a watchdog: a primitive that wrongly blocks ends the run.
class PlatformTest : public ::testing::Test {
    qztest::Watchdog watchdog_{60s};
};

class EventTest : public PlatformTest {};
class AtomicCounterTest : public PlatformTest {};

// Threads that each wait once on an event and count themselves out.
class Waiters {
public:
    Waiters(Event& event, int count) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this, &event] {
                event.wait();
                released_.fetch_add(1);
            });
    }
    ~Waiters() {
        for (std::thread& t : threads_)
            t.join();
    }
    int released() const { return released_.load(); }

private:
    std::atomic<int> released_{0};
    std::vector<std::thread> threads_;
};

TEST_F(EventTest, HonoursItsInitialState) {
    struct Case {
        Event::Reset mode;
        bool initiallySet;
    };
    const Case cases[] = {{Event::Reset::Manual, false},
                          {Event::Reset::Manual, true},
                          {Event::Reset::Automatic, false},
                          {Event::Reset::Automatic, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "manual " << (c.mode == Event::Reset::Manual) << " set " << c.initiallySet);
        Event event(c.mode, c.initiallySet);
        // An initially set event lets the first wait through at once
        if (c.initiallySet) event.wait();

        // What is left: manual and set lets everyone through; otherwise a waiter blocks
        Waiters waiter(event, 1);
        if (c.mode == Event::Reset::Manual && c.initiallySet) {
            awaitUntil([&] { return waiter.released() == 1; });
        } else {
            std::this_thread::sleep_for(kBlockedGrace);
            EXPECT_EQ(waiter.released(), 0);
            event.set();
            awaitUntil([&] { return waiter.released() == 1; });
        }
    }
}

TEST_F(EventTest, ManualResetReleasesEveryWaiterAndStaysSetUntilReset) {
    Event event(Event::Reset::Manual, false);
    {
        Waiters waiters(event, 4);
        std::this_thread::sleep_for(kBlockedGrace);
        EXPECT_EQ(waiters.released(), 0);
        event.set();
        awaitUntil([&] { return waiters.released() == 4; });
    }
    // Still set: later waits pass at once, any number of them
    event.wait();
    event.wait();

    // Reset closes it again until the next set
    event.reset();
    Waiters late(event, 2);
    std::this_thread::sleep_for(kBlockedGrace);
    EXPECT_EQ(late.released(), 0);
    event.set();
    awaitUntil([&] { return late.released() == 2; });
}

TEST_F(EventTest, AutoResetReleasesOneWaiterPerSet) {
    Event event(Event::Reset::Automatic, false);
    constexpr int kWaiters = 4;
    Waiters waiters(event, kWaiters);
    std::this_thread::sleep_for(kBlockedGrace);
    EXPECT_EQ(waiters.released(), 0);
    // Each set lets exactly one more waiter through, whether it finds the waiter already
    // queued or leaves the signal for it
    for (int sets = 1; sets <= kWaiters; ++sets) {
        event.set();
        awaitUntil([&] { return waiters.released() >= sets; });
        std::this_thread::sleep_for(kBlockedGrace);
        EXPECT_EQ(waiters.released(), sets);
    }
}

TEST_F(EventTest, AutoResetWaitConsumesTheSignal) {
    Event event(Event::Reset::Automatic, false);
    // Two sets with nobody waiting leave one signal, not two
    event.set();
    event.set();
    event.wait();
    Waiters waiter(event, 1);
    std::this_thread::sleep_for(kBlockedGrace);
    EXPECT_EQ(waiter.released(), 0);

    // A reset withdraws a pending signal
    Event pending(Event::Reset::Automatic, true);
    pending.reset();
    Waiters blocked(pending, 1);
    std::this_thread::sleep_for(kBlockedGrace);
    EXPECT_EQ(blocked.released(), 0);

    event.set();
    pending.set();
    awaitUntil([&] { return waiter.released() == 1 && blocked.released() == 1; });
}

TEST_F(AtomicCounterTest, ReturnsTheNewValue) {
    AtomicCounter counter(-1);
    EXPECT_EQ(counter.increment(), 0);
    EXPECT_EQ(counter.increment(), 1);
    EXPECT_EQ(counter.decrement(), 0);
    EXPECT_EQ(counter.decrement(), -1);
    EXPECT_EQ(counter.decrement(), -2);
}

TEST_F(AtomicCounterTest, HandsOutEveryValueOnceUnderContention) {
    constexpr int kThreads = 8;
    constexpr int kSteps = 5000;
    AtomicCounter counter(-1);
    std::vector<std::vector<std::int32_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kSteps; ++i)
                seen[t].push_back(counter.increment());
        });
    for (std::thread& t : threads)
        t.join();

    // The increments together returned 0 .. N-1, each exactly once
    std::vector<std::int32_t> all;
    for (const auto& values : seen)
        all.insert(all.end(), values.begin(), values.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kSteps));
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], static_cast<std::int32_t>(i));

    // Decrements from all threads bring it back to where it started
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kSteps; ++i)
                counter.decrement();
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter.increment(), 0);
}

class RecursiveMutexTest : public PlatformTest,
                           public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(RecursiveMutexTest, OwnerReentersAndOthersCannotTryLockUntilFullyReleased) {
    RecursiveMutex mutex(GetParam());
    mutex.lock();
    mutex.lock();
    qztest::expectReentryClosedToOthersUntilFullyReleased(mutex);
    // Free again after the other thread's unlock
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();
}

TEST_P(RecursiveMutexTest, LockBlocksUntilTheOwnerReleases) {
    RecursiveMutex mutex(GetParam());
    mutex.lock();
    qztest::expectLockWaitsForTheOwner(mutex, [](RecursiveMutex& m) { m.lock(); });
}

TEST_P(RecursiveMutexTest, ExcludesUnderContention) {
    constexpr int kThreads = 6;
    constexpr int kSteps = 20000;
    RecursiveMutex mutex(GetParam());
    // Plain, unsynchronised data: only the mutex keeps the updates apart
    long total = 0;
    int inside = 0;
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kSteps; ++i) {
                mutex.lock();
                if (++inside != 1) overlaps.fetch_add(1);
                ++total;
                --inside;
                mutex.unlock();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(total, static_cast<long>(kThreads) * kSteps);
}

INSTANTIATE_TEST_SUITE_P(SpinCounts, RecursiveMutexTest, ::testing::Values(0u, 400u));

} // namespace
