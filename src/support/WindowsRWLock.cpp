#include "support/WindowsRWLock.h"

#include <thread>

namespace qz {

namespace {

// Each thread's reader slot, handed out in turn as threads first take a lock.
int threadSlot() {
    static std::atomic<unsigned> nextSlot{0};
    thread_local const int slot =
        static_cast<int>(nextSlot.fetch_add(1, std::memory_order_relaxed) %
                         static_cast<unsigned>(WindowsRWLock::kReaderSlots));
    return slot;
}

// The locks that this thread holds through its reader slot, so that unlock knows which way
// to leave. A thread that holds more at once takes the group road for the others.
struct SlotHolds {
    static constexpr int kMost = 8;
    const void* locks[kMost];
    int count = 0;

    bool add(const void* lock) {
        if (count == kMost) return false;
        locks[count++] = lock;
        return true;
    }
    bool remove(const void* lock) {
        for (int i = count - 1; i >= 0; --i) {
            if (locks[i] != lock) continue;
            locks[i] = locks[--count];
            return true;
        }
        return false;
    }
};

thread_local SlotHolds tSlotHolds;

void pause(int round) {
    if (round < 64) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        __builtin_ia32_pause();
#endif
        return;
    }
    std::this_thread::yield();
}

} // namespace

WindowsRWLock::WindowsRWLock()
    : writerMutex(createMutex(true, true)), readerMutex(createMutex(true, true)), readerCount(-1),
      writerDepth(0), readersGo(platform::Event::Reset::Manual, false),
      exclusive(platform::Event::Reset::Automatic, true) {}

WindowsRWLock::~WindowsRWLock() {
    // Holders are not waited for
    writerMutex.reset();
    readerMutex.reset();
}

bool WindowsRWLock::tryLockRead() { return false; }

bool WindowsRWLock::tryLockWrite() { return false; }

void WindowsRWLock::lockRead() {
    // Count in through the thread's slot; a writer that has closed that way in, or has seen
    // the count first, sends the reader to the group road.
    if (tSlotHolds.add(this)) {
        if (!slotsUsed.load(std::memory_order_seq_cst))
            slotsUsed.store(true, std::memory_order_seq_cst);
        ReaderSlot& slot = readerSlots[threadSlot()];
        slot.holds.fetch_add(1, std::memory_order_seq_cst);
        if (writerWaiting.load(std::memory_order_seq_cst) == 0) return;
        slot.holds.fetch_sub(1, std::memory_order_seq_cst);
        tSlotHolds.remove(this);
    }
    joinGroup();
}

void WindowsRWLock::joinGroup() {
    // Join the group; its first reader takes the data for all and opens the group
    readerMutex->lock(0);
    if (readerCount.increment() == 0) {
        exclusive.wait();
        readersGo.set();
    }
    readerMutex->unlock();

    // Every reader, the first included, enters once the group is open
    readersGo.wait();
}

void WindowsRWLock::lockWrite() {
    // Writers queue on the mutex, close the slots' way in and wait for the slots to empty,
    // then take the data
    writerMutex->lock(0);
    writerWaiting.fetch_add(1, std::memory_order_seq_cst);
    if (slotsUsed.load(std::memory_order_seq_cst))
        for (ReaderSlot& slot : readerSlots)
            for (int round = 0; slot.holds.load(std::memory_order_seq_cst) != 0; ++round)
                pause(round);
    exclusive.wait();
    ++writerDepth;
}

void WindowsRWLock::unlock() {
    // Writer release: open the slots again and hand the data on before the next writer may
    // leave the queue
    if (writerDepth != 0) {
        --writerDepth;
        writerWaiting.fetch_sub(1, std::memory_order_seq_cst);
        exclusive.set();
        writerMutex->unlock();
        return;
    }
    if (tSlotHolds.remove(this)) {
        readerSlots[threadSlot()].holds.fetch_sub(1, std::memory_order_seq_cst);
        return;
    }
    leaveGroup();
}

void WindowsRWLock::leaveGroup() {
    // Reader release: the last reader of the group closes it and hands the data on
    readerMutex->lock(0);
    if (readerCount.decrement() < 0) {
        readersGo.reset();
        exclusive.set();
    }
    readerMutex->unlock();
}

} // namespace qz
