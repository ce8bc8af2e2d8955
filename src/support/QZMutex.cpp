/*
 * createMutex picks at run time between a recursive platform mutex and one that does nothing, and
 * callers use either through QZMutex.
 */
#include "support/QZMutex.h"

#include "support/platform/RecursiveMutex.h"

#include <cstdint>

namespace qz {

namespace {
// Tries of a contended spinning lock before it blocks.
constexpr std::uint32_t kSpinCount = 400;
} // namespace

bool DummyMutex::lock(int) { return true; }

// Succeeds even while another caller holds the lock, so it excludes nobody.
bool DummyMutex::tryLock() { return true; }

void DummyMutex::unlock() {}

struct WindowsMutex::CriticalSection {
    explicit CriticalSection(std::uint32_t spinCount) : mutex(spinCount) {}
    platform::RecursiveMutex mutex;
};

WindowsMutex::WindowsMutex(bool spin)
    : section_(std::make_unique<CriticalSection>(spin ? kSpinCount : 0)) {}

// Defaulted here, where CriticalSection is complete, because unique_ptr cannot delete an
// incomplete type.
WindowsMutex::~WindowsMutex() = default;

bool WindowsMutex::lock(int) {
    section_->mutex.lock();
    return true;
}

bool WindowsMutex::tryLock() { return section_->mutex.tryLock(); }

void WindowsMutex::unlock() { section_->mutex.unlock(); }

QZMutex* createMutex(bool spin, bool threadSafe) {
    if (threadSafe) return new WindowsMutex(spin);
    return new DummyMutex();
}

} // namespace qz
