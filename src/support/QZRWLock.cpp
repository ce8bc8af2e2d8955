/*
 * createRWLock chooses the lock behind QZRWLock; the dummy keeps no state, so its readers and
 * writers never exclude one another.
 */
#include "support/QZRWLock.h"

#include "support/WindowsRWLock.h"

namespace qz {

bool QZRWLockDummy::tryLockRead() { return true; }

bool QZRWLockDummy::tryLockWrite() { return true; }

void QZRWLockDummy::lockRead() {}

void QZRWLockDummy::lockWrite() {}

void QZRWLockDummy::unlock() {}

QZRWLock* createRWLock(bool threadSafe) {
    if (threadSafe) return new WindowsRWLock();
    return new QZRWLockDummy();
}

} // namespace qz
