/*
 * Backs AtomicCounter with a std::atomic whose sequentially consistent operations all fall into
 * one total order.
 */
#include "support/platform/AtomicCounter.h"

#include <atomic>

namespace qz::platform {

struct AtomicCounter::Native {
    explicit Native(std::int32_t initial) : value(initial) {}
    std::atomic<std::int32_t> value;
};

AtomicCounter::AtomicCounter(std::int32_t initial) : native_(std::make_unique<Native>(initial)) {}

AtomicCounter::~AtomicCounter() = default;

std::int32_t AtomicCounter::increment() {
    // fetch_add returns the old value, so one is added again: from -1 this returns 0.
    return native_->value.fetch_add(1, std::memory_order_seq_cst) + 1;
}

std::int32_t AtomicCounter::decrement() {
    return native_->value.fetch_sub(1, std::memory_order_seq_cst) - 1;
}

} // namespace qz::platform
