#include "support/platform/RecursiveMutex.h"

#include <mutex>

namespace qz::platform {

struct RecursiveMutex::Native {
    std::recursive_mutex mutex;
};

RecursiveMutex::RecursiveMutex(std::uint32_t spinCount)
    : native_(std::make_unique<Native>()), spinCount_(spinCount) {}

RecursiveMutex::~RecursiveMutex() = default;

void RecursiveMutex::lock() {
    // Spin on the try-lock before blocking
    for (std::uint32_t attempt = 0; attempt < spinCount_; ++attempt)
        if (native_->mutex.try_lock()) return;
    native_->mutex.lock();
}

bool RecursiveMutex::tryLock() { return native_->mutex.try_lock(); }

void RecursiveMutex::unlock() { native_->mutex.unlock(); }

} // namespace qz::platform
