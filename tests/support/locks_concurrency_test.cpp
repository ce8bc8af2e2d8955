#include "support/QZMutex.h"
#include "support/QZRWLock.h"
#include "support/WindowsRWLock.h"

#include "common/Waiting.h"
#include "common/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

using qztest::awaitUntil;
using qztest::awaitWithin;
using qztest::kBlockedGrace;
using qztest::tryLockElsewhere;
using qztest::Watchdog;

// Waits at a round's start and end until all parties have arrived.
class SpinBarrier {
public:
    explicit SpinBarrier(int parties) : parties_(parties) {}
    void arriveAndWait() {
        const int generation = generation_.load();
        if (arrived_.fetch_add(1) + 1 == parties_) {
            arrived_.store(0);
            generation_.fetch_add(1);
            return;
        }
        while (generation_.load() == generation)
            std::this_thread::yield();
    }

private:
    const int parties_;
    std::atomic<int> arrived_{0};
    std::atomic<int> generation_{0};
};

void spinFor(unsigned turns) {
    for (volatile unsigned turn = 0; turn < turns; turn = turn + 1) {
    }
}

// Busy pauses of pseudo-random length from a fixed seed.
class Pauses {
public:
    explicit Pauses(unsigned seed) : state_(seed) {}
    void next(unsigned range) {
        state_ = state_ * 1664525u + 1013904223u;
        spinFor((state_ >> 16) % range);
    }

private:
    unsigned state_;
};

// A thread that takes the lock shared or exclusive, reports that it is inside, holds until it
// is told to let go, and then unlocks.
class Holder {
public:
    enum class Mode { Read, Write };

    Holder(qz::QZRWLock& lock, Mode mode)
        : thread_([this, &lock, mode] {
              if (mode == Mode::Read)
                  lock.lockRead();
              else
                  lock.lockWrite();
              inside_.store(true);
              awaitUntil([this] { return letGo_.load(); });
              lock.unlock();
              left_.store(true);
          }) {}
    ~Holder() {
        letGo_.store(true);
        thread_.join();
    }

    bool inside() const { return inside_.load(); }
    void awaitInside() const {
        awaitUntil([this] { return inside_.load(); });
    }
    void release() {
        letGo_.store(true);
        awaitUntil([this] { return left_.load(); });
    }

private:
    std::atomic<bool> inside_{false};
    std::atomic<bool> letGo_{false};
    std::atomic<bool> left_{false};
    std::thread thread_;
};

class WindowsRWLockTest : public ::testing::Test {
protected:
    Watchdog watchdog_{120s};
    qz::WindowsRWLock lock;
};

enum class Step { Read, Write, Unlock };

// A thread that runs lock steps in order, counting those that have returned, then holds what
// they leave held until it is told to let go.
class SequenceThread {
public:
    SequenceThread(qz::QZRWLock& lock, std::vector<Step> steps)
        : thread_([this, &lock, steps] {
              int held = 0;
              for (Step step : steps) {
                  if (step == Step::Read) {
                      lock.lockRead();
                      ++held;
                  } else if (step == Step::Write) {
                      lock.lockWrite();
                      ++held;
                  } else {
                      lock.unlock();
                      --held;
                  }
                  stepsDone_.fetch_add(1);
              }
              awaitUntil([this] { return letGo_.load(); });
              for (; held > 0; --held)
                  lock.unlock();
          }) {}
    ~SequenceThread() {
        letGo_.store(true);
        thread_.join();
    }

    std::size_t stepsDone() const { return stepsDone_.load(); }
    void letGo() { letGo_.store(true); }

private:
    std::atomic<std::size_t> stepsDone_{0};
    std::atomic<bool> letGo_{false};
    std::thread thread_;
};

// Time within which a step that must not block returns, and a thread that may enter gets in.
constexpr auto kPrompt = 10s;

TEST_F(WindowsRWLockTest, LockSequencesReturnAtOnceAndLeaveTheLockHeldAsTheySay) {
    // Each on a fresh lock and one thread. What is left held decides whether another thread's
    // reader or writer gets in at once or only once the sequence lets go.
    struct LockSequence {
        const char* name;
        std::vector<Step> steps;
        bool readerGetsIn;
        bool writerGetsIn;
    };
    using S = Step;
    const LockSequence sequences[] = {
        {"write, unlock", {S::Write, S::Unlock}, true, true},
        {"read, unlock", {S::Read, S::Unlock}, true, true},
        {"write, unlock, read, unlock, write, unlock",
         {S::Write, S::Unlock, S::Read, S::Unlock, S::Write, S::Unlock},
         true,
         true},
        {"read, unlock, write, unlock", {S::Read, S::Unlock, S::Write, S::Unlock}, true, true},
        {"read", {S::Read}, true, false},
        {"write", {S::Write}, false, false},
        {"write, unlock, read", {S::Write, S::Unlock, S::Read}, true, false},
        {"read, unlock, write", {S::Read, S::Unlock, S::Write}, false, false},
    };
    for (const LockSequence& c : sequences) {
        SCOPED_TRACE(c.name);
        qz::WindowsRWLock fresh;
        SequenceThread sequence(fresh, c.steps);
        ASSERT_TRUE(awaitWithin(kPrompt, [&] { return sequence.stepsDone() == c.steps.size(); }))
            << "step " << sequence.stepsDone() << " blocked";

        // Another thread's reader, then its writer: in at once, or kept out
        std::vector<std::unique_ptr<Holder>> waiting;
        const std::pair<Holder::Mode, bool> probes[] = {{Holder::Mode::Read, c.readerGetsIn},
                                                        {Holder::Mode::Write, c.writerGetsIn}};
        for (const auto& [mode, getsIn] : probes) {
            auto probe = std::make_unique<Holder>(fresh, mode);
            if (getsIn) {
                ASSERT_TRUE(awaitWithin(kPrompt, [&] { return probe->inside(); }))
                    << (mode == Holder::Mode::Read ? "the reader" : "the writer")
                    << " was kept out";
                probe->release();
            } else {
                std::this_thread::sleep_for(kBlockedGrace);
                EXPECT_FALSE(probe->inside())
                    << (mode == Holder::Mode::Read ? "the reader" : "the writer") << " got in";
                waiting.push_back(std::move(probe));
            }
        }

        // Once the sequence lets go, those kept out get in, one after the other
        sequence.letGo();
        while (!waiting.empty()) {
            ASSERT_TRUE(awaitWithin(kPrompt, [&] {
                for (const auto& probe : waiting)
                    if (probe->inside()) return true;
                return false;
            })) << "a thread kept out never got in";
            for (auto it = waiting.begin(); it != waiting.end();) {
                if ((*it)->inside()) {
                    (*it)->release();
                    it = waiting.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
}

TEST_F(WindowsRWLockTest, ReadersHoldTogether) {
    std::atomic<int> inside{0};
    auto reader = [&] {
        lock.lockRead();
        inside.fetch_add(1);
        // Neither leaves before both are in
        awaitUntil([&] { return inside.load() == 2; });
        lock.unlock();
    };
    std::thread first(reader);
    std::thread second(reader);
    first.join();
    second.join();
    EXPECT_EQ(inside.load(), 2);
}

TEST_F(WindowsRWLockTest, WriterWaitsUntilBothReadersHaveLeft) {
    Holder first(lock, Holder::Mode::Read);
    Holder second(lock, Holder::Mode::Read);
    first.awaitInside();
    second.awaitInside();

    Holder writer(lock, Holder::Mode::Write);
    std::this_thread::sleep_for(kBlockedGrace);
    EXPECT_FALSE(writer.inside());
    first.release();
    std::this_thread::sleep_for(kBlockedGrace);
    EXPECT_FALSE(writer.inside());
    second.release();
    writer.awaitInside();
    writer.release();
}

TEST_F(WindowsRWLockTest, ReadersQueuedBehindAWriterAllEnterTogether) {
    constexpr int kReaders = 4;
    lock.lockWrite();
    std::atomic<int> inside{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i)
        readers.emplace_back([&] {
            lock.lockRead();
            inside.fetch_add(1);
            // Each stays until all are in: they hold the lock at the same time
            awaitUntil([&] { return inside.load() == kReaders; });
            lock.unlock();
        });
    std::this_thread::sleep_for(kBlockedGrace);
    EXPECT_EQ(inside.load(), 0);
    lock.unlock();
    for (std::thread& r : readers)
        r.join();
    EXPECT_EQ(inside.load(), kReaders);
    // The group handed the lock on when it left
    lock.lockWrite();
    lock.unlock();
}

TEST_F(WindowsRWLockTest, WriterWaitsForTheWriterInside) {
    Holder first(lock, Holder::Mode::Write);
    first.awaitInside();
    Holder second(lock, Holder::Mode::Write);
    Holder reader(lock, Holder::Mode::Read);
    std::this_thread::sleep_for(kBlockedGrace);
    EXPECT_FALSE(second.inside());
    EXPECT_FALSE(reader.inside());
    first.release();
    // One of the two waiting gets in, then the other after it
    awaitUntil([&] { return second.inside() || reader.inside(); });
    EXPECT_FALSE(second.inside() && reader.inside());
    if (second.inside()) {
        second.release();
        reader.awaitInside();
    } else {
        reader.release();
        second.awaitInside();
    }
}

TEST_F(WindowsRWLockTest, TryOperationsAnswerFalseAndChangeNothing) {
    // Fresh: if a try had taken the lock, the writer below would never get in
    EXPECT_FALSE(lock.tryLockRead());
    EXPECT_FALSE(lock.tryLockWrite());
    lock.lockWrite();

    // Held exclusive: a try must not release it or count as a hold
    EXPECT_FALSE(lock.tryLockRead());
    EXPECT_FALSE(lock.tryLockWrite());
    Holder reader(lock, Holder::Mode::Read);
    std::this_thread::sleep_for(kBlockedGrace);
    EXPECT_FALSE(reader.inside());
    lock.unlock();
    reader.awaitInside();

    // Held shared: a try must not join or leave the group
    EXPECT_FALSE(lock.tryLockRead());
    EXPECT_FALSE(lock.tryLockWrite());
    Holder writer(lock, Holder::Mode::Write);
    std::this_thread::sleep_for(kBlockedGrace);
    EXPECT_FALSE(writer.inside());
    reader.release();
    writer.awaitInside();
    writer.release();

    lock.lockRead();
    lock.unlock();
}

// Readers and writers hammer one lock guarding plain data whose invariant (all slots equal) a
// writer breaks while it holds the lock. Readers pause between holds so that groups end often
// while writers wait. Counters of who is inside catch any overlap directly; under
// ThreadSanitizer an overlap is also a data race on the slots.
TEST_F(WindowsRWLockTest, NoWriterEverSharesTheLockUnderLoad) {
    constexpr int kReaders = 8;
    constexpr int kWriters = 3;
    constexpr int kReaderRoundsLimit = 100000;
    constexpr int kWriterRounds = 2000;
    constexpr int kSlots = 16;

    int slots[kSlots] = {};
    long writes = 0;
    std::atomic<int> readersInside{0};
    std::atomic<int> writersInside{0};
    std::atomic<int> writersLeft{kWriters};
    std::atomic<int> overlaps{0};
    std::atomic<int> tornReads{0};

    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&, r] {
            Pauses pauses(12345u + static_cast<unsigned>(r));
            for (int round = 0; round < kReaderRoundsLimit && writersLeft.load() > 0; ++round) {
                lock.lockRead();
                readersInside.fetch_add(1);
                pauses.next(200);
                if (writersInside.load() != 0) overlaps.fetch_add(1);
                const int first = slots[0];
                for (int i = 1; i < kSlots; ++i)
                    if (slots[i] != first) tornReads.fetch_add(1);
                readersInside.fetch_sub(1);
                lock.unlock();
                pauses.next(3000);
            }
        });
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            Pauses pauses(999u + static_cast<unsigned>(w));
            for (int round = 0; round < kWriterRounds; ++round) {
                lock.lockWrite();
                if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0)
                    overlaps.fetch_add(1);
                // Half the slots hold the new value for a while
                const int next = slots[0] + 1;
                for (int i = 0; i < kSlots; ++i) {
                    slots[i] = next;
                    if (i == kSlots / 2) pauses.next(200);
                }
                ++writes;
                if (readersInside.load() != 0) overlaps.fetch_add(1);
                writersInside.fetch_sub(1);
                lock.unlock();
            }
            writersLeft.fetch_sub(1);
        });
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(tornReads.load(), 0);
    EXPECT_EQ(writes, static_cast<long>(kWriters) * kWriterRounds);
    for (int i = 0; i < kSlots; ++i)
        EXPECT_EQ(slots[i], kWriters * kWriterRounds);
}

// Replays, round after round, the moment a group ends while a writer waits: a lone reader
// leaves just as two new readers arrive, their starts shifted against each other by up to a few
// hundred nanoseconds to sweep the gap between the leaving reader's count and its closing of the
// group. A reader that slipped into the ending group would be inside when the writer takes over.
TEST_F(WindowsRWLockTest, ArrivalsAtAGroupsEndNeverLetTheWaitingWriterIn) {
    constexpr int kRounds = 2000;
    constexpr auto kWriterBlocks = 200us;
    constexpr auto kArrivalHold = 100us;

    SpinBarrier barrier(4);
    std::atomic<int> leadHolds{0};
    std::atomic<int> go{0};
    std::atomic<int> readersInside{0};
    std::atomic<int> writersInside{0};
    std::atomic<int> overlapRounds{0};
    int shared = 0;
    // Shifts per round, drawn from a fixed sequence: the lead's, then each arrival's
    std::vector<unsigned> shifts(3 * kRounds);
    unsigned state = 2024u;
    for (unsigned& shift : shifts) {
        state = state * 1664525u + 1013904223u;
        shift = (state >> 16) % 256u;
    }

    std::thread lead([&] {
        for (int round = 1; round <= kRounds; ++round) {
            barrier.arriveAndWait();
            lock.lockRead();
            leadHolds.store(round);
            // Give the writer the time to queue for the data behind this group
            std::this_thread::sleep_for(kWriterBlocks);
            go.store(round);
            spinFor(shifts[3 * (round - 1)]);
            lock.unlock();
            barrier.arriveAndWait();
        }
    });
    std::thread writer([&] {
        for (int round = 1; round <= kRounds; ++round) {
            barrier.arriveAndWait();
            while (leadHolds.load() != round)
                std::this_thread::yield();
            lock.lockWrite();
            writersInside.fetch_add(1);
            if (readersInside.load() != 0) overlapRounds.fetch_add(1);
            ++shared;
            writersInside.fetch_sub(1);
            lock.unlock();
            barrier.arriveAndWait();
        }
    });
    std::vector<std::thread> arrivals;
    for (int a = 1; a <= 2; ++a)
        arrivals.emplace_back([&, a] {
            for (int round = 1; round <= kRounds; ++round) {
                barrier.arriveAndWait();
                while (go.load() != round) {
                }
                spinFor(shifts[3 * (round - 1) + a]);
                lock.lockRead();
                readersInside.fetch_add(1);
                const int seen = shared;
                // Hold a while; a writer that comes in meanwhile is sharing the lock
                bool writerSeen = false;
                const auto until = std::chrono::steady_clock::now() + kArrivalHold;
                while (!writerSeen && std::chrono::steady_clock::now() < until)
                    writerSeen = writersInside.load() != 0;
                if (writerSeen) {
                    overlapRounds.fetch_add(1);
                    // Leave only after the writer so that the lock stays usable
                    awaitUntil([&] { return writersInside.load() == 0; });
                }
                // A writer may also have come and gone between two looks
                if (shared != seen) overlapRounds.fetch_add(1);
                readersInside.fetch_sub(1);
                lock.unlock();
                barrier.arriveAndWait();
            }
        });
    lead.join();
    writer.join();
    for (std::thread& a : arrivals)
        a.join();

    EXPECT_EQ(overlapRounds.load(), 0);
    EXPECT_EQ(shared, kRounds);
}

// What the factories hand out, told by how it behaves: a thread-safe lock closes to other
// threads while held, the dummy variants never do.
TEST(LockFactories, AThreadSafeMutexClosesToOtherThreadsAndADummyDoesNot) {
    Watchdog watchdog(60s);
    struct Case {
        bool spin;
        bool threadSafe;
    };
    const Case cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "spin " << c.spin << " threadSafe " << c.threadSafe);
        std::unique_ptr<qz::QZMutex> mutex(qz::createMutex(c.spin, c.threadSafe));
        EXPECT_TRUE(mutex->lock(0));
        EXPECT_EQ(tryLockElsewhere(*mutex), !c.threadSafe);
        mutex->unlock();
        EXPECT_TRUE(tryLockElsewhere(*mutex));
    }
}

TEST(LockFactories, AThreadSafeRWLockMakesAWriterWaitForAReaderAndADummyDoesNot) {
    Watchdog watchdog(60s);
    for (bool threadSafe : {true, false}) {
        SCOPED_TRACE(testing::Message() << "threadSafe " << threadSafe);
        std::unique_ptr<qz::QZRWLock> lock(qz::createRWLock(threadSafe));
        lock->lockRead();
        std::atomic<bool> wrote{false};
        std::thread writer([&] {
            lock->lockWrite();
            wrote.store(true);
            lock->unlock();
        });
        if (threadSafe) {
            std::this_thread::sleep_for(kBlockedGrace);
            EXPECT_FALSE(wrote.load());
        } else {
            EXPECT_TRUE(awaitWithin(10s, [&] { return wrote.load(); }));
        }
        lock->unlock();
        writer.join();
        EXPECT_TRUE(wrote.load());
    }
}

TEST(QZRWLockDummyTest, NeverBlocks) {
    Watchdog watchdog(60s);
    qz::QZRWLockDummy lock;
    EXPECT_TRUE(lock.tryLockRead());
    EXPECT_TRUE(lock.tryLockWrite());
    // Held exclusive twice on this thread, another thread still gets in both ways
    lock.lockWrite();
    lock.lockWrite();
    bool otherDone = false;
    std::thread other([&] {
        lock.lockWrite();
        lock.lockRead();
        EXPECT_TRUE(lock.tryLockWrite());
        lock.unlock();
        lock.unlock();
        otherDone = true;
    });
    other.join();
    EXPECT_TRUE(otherDone);
    lock.unlock();
    lock.unlock();
    // An unlock with nothing held is harmless too
    lock.unlock();
}

class WindowsMutexTest : public ::testing::TestWithParam<bool> {
protected:
    Watchdog watchdog_{60s};
};

TEST_P(WindowsMutexTest, RecursiveAndClosedToOtherThreadsWhileHeld) {
    qz::WindowsMutex mutex(GetParam());
    EXPECT_TRUE(mutex.lock(0));
    EXPECT_TRUE(mutex.lock(0));
    qztest::expectReentryClosedToOthersUntilFullyReleased(mutex);
}

TEST_P(WindowsMutexTest, LockWaitsForTheOwner) {
    qz::WindowsMutex mutex(GetParam());
    mutex.lock(0);
    qztest::expectLockWaitsForTheOwner(mutex, [](qz::WindowsMutex& m) { m.lock(0); });
}

INSTANTIATE_TEST_SUITE_P(SpinAndNoSpin, WindowsMutexTest, ::testing::Bool());

TEST(DummyMutexTest, EveryThreadGetsInAtOnce) {
    Watchdog watchdog(60s);
    qz::DummyMutex mutex;
    EXPECT_TRUE(mutex.lock(0));
    EXPECT_TRUE(mutex.tryLock());
    EXPECT_TRUE(tryLockElsewhere(mutex));
    bool lockedElsewhere = false;
    std::thread other([&] { lockedElsewhere = mutex.lock(0); });
    other.join();
    EXPECT_TRUE(lockedElsewhere);
    mutex.unlock();
    mutex.unlock();
}

} // namespace
