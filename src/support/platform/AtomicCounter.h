#pragma once

#include <cstdint>
#include <memory>

namespace qz::platform {

// A 32-bit signed integer changed only by atomic increment and decrement. Both are full
// barriers and return the new value.
class AtomicCounter {
public:
    explicit AtomicCounter(std::int32_t initial);
    ~AtomicCounter();
    AtomicCounter(const AtomicCounter&) = delete;
    AtomicCounter& operator=(const AtomicCounter&) = delete;

    std::int32_t increment();
    std::int32_t decrement();

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

} // namespace qz::platform
