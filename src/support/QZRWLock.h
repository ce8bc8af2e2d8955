#pragma once

namespace qz {

// A read/write lock: any number of readers together, or one writer alone. Not re-entrant.
// Every lockRead or lockWrite is paired with exactly one unlock on the same thread.
class QZRWLock {
public:
    virtual ~QZRWLock() = default;
    // For callers that must not wait; the library's lookups and loads always wait.
    virtual bool tryLockRead() = 0;
    virtual bool tryLockWrite() = 0;
    virtual void lockRead() = 0;
    virtual void lockWrite() = 0;
    // Releases whichever of the two the calling thread holds.
    virtual void unlock() = 0;
};

// Never blocks; the try operations answer true. For a cloud that one thread alone ever reaches
// (createRWLock(false)); the library's own clouds never take it.
class QZRWLockDummy final : public QZRWLock {
public:
    bool tryLockRead() override;
    bool tryLockWrite() override;
    void lockRead() override;
    void lockWrite() override;
    void unlock() override;
};

// Scoped holds on any QZRWLock: released on every way out of the scope, exceptions included.
class ReadGuard {
public:
    explicit ReadGuard(QZRWLock& lock) : lock_(lock) { lock_.lockRead(); }
    ~ReadGuard() { lock_.unlock(); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

private:
    QZRWLock& lock_;
};

class WriteGuard {
public:
    explicit WriteGuard(QZRWLock& lock) : lock_(lock) { lock_.lockWrite(); }
    ~WriteGuard() { lock_.unlock(); }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

private:
    QZRWLock& lock_;
};

// A WindowsRWLock when threadSafe, a QZRWLockDummy otherwise. The caller owns the result.
QZRWLock* createRWLock(bool threadSafe);

} // namespace qz
