#pragma once

#include "support/QZMutex.h"
#include "support/QZRWLock.h"
#include "support/platform/AtomicCounter.h"
#include "support/platform/Event.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace qz {

// A read/write lock on events. Readers enter in groups: the first reader of a group takes
// `exclusive` on behalf of all and opens `readersGo`; the last one to leave closes it and hands
// `exclusive` on. Writers queue on `writerMutex` and take `exclusive` one at a time. Readers
// join a group that is still inside, so a steady stream of readers keeps writers out.
//
// While no writer wants in, a reader does not join a group at all: it counts itself in the
// reader slot of its thread, an atomic of its own on a cache line of its own, and leaves the
// same way; many readers on many cores then never touch a line that another one writes. A
// writer first closes this way in (`writerWaiting`), waits until every slot has emptied, and
// then takes `exclusive` as usual; readers that find the way closed take the group road.
//
// Threading guarantees: every operation may be called from any thread; lockRead and lockWrite
// are paired with one unlock on the same thread.
class WindowsRWLock final : public QZRWLock {
public:
    WindowsRWLock();
    ~WindowsRWLock() override;
    WindowsRWLock(const WindowsRWLock&) = delete;
    WindowsRWLock& operator=(const WindowsRWLock&) = delete;

    // Not supported: answer false and leave the lock as it is.
    bool tryLockRead() override;
    bool tryLockWrite() override;
    void lockRead() override;
    void lockWrite() override;
    void unlock() override;

    static constexpr int kReaderSlots = 16;

private:
    void joinGroup();
    void leaveGroup();

    struct alignas(64) ReaderSlot {
        std::atomic<std::int32_t> holds{0};
    };
    ReaderSlot readerSlots[kReaderSlots];
    // Non-zero while a writer has closed the slots' way in (from its turn until its release).
    alignas(64) std::atomic<std::int32_t> writerWaiting{0};
    // Set by the first reader that counts itself in a slot; until then a writer has no slot to
    // wait for (a cloud being loaded has no readers yet).
    std::atomic<bool> slotsUsed{false};

    std::unique_ptr<QZMutex> writerMutex;
    // Makes a reader's joining (up to opening `readersGo`) and a reader's leaving (down to
    // handing on `exclusive`) one step each, so that no reader can pass a `readersGo` left open
    // by a group that is just ending.
    std::unique_ptr<QZMutex> readerMutex;
    // -1 when no reader is inside or entering, otherwise their number minus one.
    platform::AtomicCounter readerCount;
    std::int32_t writerDepth;
    platform::Event readersGo;
    platform::Event exclusive;
};

} // namespace qz
