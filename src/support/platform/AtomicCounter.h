#pragma once

#include <atomic>
#include <cstdint>

namespace qz::platform {

// A 32-bit signed integer changed only by atomic increment and decrement. Both are full
// barriers and return the new value.
class AtomicCounter {
public:
    explicit AtomicCounter(std::int32_t initial) : value_(initial) {}
    AtomicCounter(const AtomicCounter&) = delete;
    AtomicCounter& operator=(const AtomicCounter&) = delete;

    std::int32_t increment() { return value_.fetch_add(1, std::memory_order_seq_cst) + 1; }
    std::int32_t decrement() { return value_.fetch_sub(1, std::memory_order_seq_cst) - 1; }

private:
    std::atomic<std::int32_t> value_;
};

} // namespace qz::platform
