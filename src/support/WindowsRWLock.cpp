#include "support/WindowsRWLock.h"

namespace qz {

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
    // Writers queue on the mutex, then take the data
    writerMutex->lock(0);
    exclusive.wait();
    ++writerDepth;
}

void WindowsRWLock::unlock() {
    // Writer release: hand the data on before the next writer may leave the queue
    if (writerDepth != 0) {
        --writerDepth;
        exclusive.set();
        writerMutex->unlock();
        return;
    }

    // Reader release: the last reader of the group closes it and hands the data on
    readerMutex->lock(0);
    if (readerCount.decrement() < 0) {
        readersGo.reset();
        exclusive.set();
    }
    readerMutex->unlock();
}

} // namespace qz
