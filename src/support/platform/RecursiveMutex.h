#pragma once

#include <cstdint>
#include <memory>

namespace qz::platform {

// A recursive mutex with the semantics of a critical section: the owning thread may lock it
// again, and it is free once every lock is matched by an unlock. A contended lock first retries
// spinCount times before it blocks; 0 blocks at once.
class RecursiveMutex {
public:
    explicit RecursiveMutex(std::uint32_t spinCount);
    ~RecursiveMutex();
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock();
    // Enters when the mutex is free or already owned by the calling thread; never blocks.
    bool tryLock();
    void unlock();

private:
    struct Native;
    std::unique_ptr<Native> native_;
    const std::uint32_t spinCount_;
};

} // namespace qz::platform
