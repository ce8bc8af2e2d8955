#pragma once

#include "support/QZMutex.h"
#include "support/QZRWLock.h"
#include "support/platform/AtomicCounter.h"
#include "support/platform/Event.h"

#include <cstdint>
#include <memory>

namespace qz {

// A read/write lock on events. Readers enter in groups: the first reader of a group takes
// `exclusive` on behalf of all and opens `readersGo`; the last one to leave closes it and hands
// `exclusive` on. Writers queue on `writerMutex` and take `exclusive` one at a time. Readers
// join a group that is still inside, so a steady stream of readers keeps writers out.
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

private:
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
