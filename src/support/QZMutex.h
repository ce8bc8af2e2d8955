#pragma once

#include <memory>

namespace qz {

// A recursive mutual-exclusion lock.
class QZMutex {
public:
    // The argument is unused; callers pass 0. Always returns true.
    virtual bool lock(int unused) = 0;
    virtual bool tryLock() = 0;
    virtual void unlock() = 0;
    virtual ~QZMutex() = default;
};

// Never blocks: lock and tryLock succeed at once, unlock does nothing. For code that runs on one
// thread (createMutex(spin, false)); the library's own locks never take it.
class DummyMutex final : public QZMutex {
public:
    bool lock(int unused) override;
    bool tryLock() override;
    void unlock() override;
};

// A recursive mutex on the platform's critical section; with spinning it spins 400 times
// before it blocks.
class WindowsMutex final : public QZMutex {
public:
    explicit WindowsMutex(bool spin);
    ~WindowsMutex() override;
    WindowsMutex(const WindowsMutex&) = delete;
    WindowsMutex& operator=(const WindowsMutex&) = delete;

    bool lock(int unused) override;
    bool tryLock() override;
    void unlock() override;

private:
    struct CriticalSection;
    std::unique_ptr<CriticalSection> section_;
};

// A WindowsMutex (constructed with `spin`) when threadSafe, a DummyMutex otherwise.
// The caller owns the result.
QZMutex* createMutex(bool spin, bool threadSafe);

} // namespace qz
