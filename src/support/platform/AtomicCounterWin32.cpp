#include "support/platform/AtomicCounter.h"

#include <windows.h>

namespace qz::platform {

// LONG is 32 bits wide on Windows; the interlocked calls are full barriers and return the new
// value.
struct AtomicCounter::Native {
    explicit Native(std::int32_t initial) : value(initial) {}
    alignas(4) volatile LONG value;
};

AtomicCounter::AtomicCounter(std::int32_t initial) : native_(std::make_unique<Native>(initial)) {}

AtomicCounter::~AtomicCounter() = default;

std::int32_t AtomicCounter::increment() { return InterlockedIncrement(&native_->value); }

std::int32_t AtomicCounter::decrement() { return InterlockedDecrement(&native_->value); }

} // namespace qz::platform
