#include "support/platform/RecursiveMutex.h"

#include <windows.h>

namespace qz::platform {

// A critical section is recursive by nature; a spinning one retries before it blocks.
struct RecursiveMutex::Native {
    CRITICAL_SECTION section;
};

RecursiveMutex::RecursiveMutex(std::uint32_t spinCount)
    : native_(std::make_unique<Native>()), spinCount_(spinCount) {
    if (spinCount_ != 0)
        InitializeCriticalSectionAndSpinCount(&native_->section, spinCount_);
    else
        InitializeCriticalSection(&native_->section);
}

RecursiveMutex::~RecursiveMutex() { DeleteCriticalSection(&native_->section); }

void RecursiveMutex::lock() { EnterCriticalSection(&native_->section); }

bool RecursiveMutex::tryLock() { return TryEnterCriticalSection(&native_->section) != FALSE; }

void RecursiveMutex::unlock() { LeaveCriticalSection(&native_->section); }

} // namespace qz::platform
