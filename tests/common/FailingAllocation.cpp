/*
 * Replaces the global operator new and delete with versions built on malloc, posix_memalign and
 * free, and lets a thread make one chosen allocation fail. The throwing forms pass through a
 * per-thread counter before they ask for memory; the nothrow forms and the deletes bypass it. A
 * test arms the counter, runs its code on the same thread, disarms it and can then ask whether the
 * failure happened.
 */
#include "common/FailingAllocation.h"

#include <cstdlib>
#include <new>

// The replacements pair malloc with free; g++ cannot see that through inlining.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

// Constant initial values, so the first use inside operator new runs no set-up code that could
// itself allocate.
thread_local bool tArmed = false;
thread_local std::uint64_t tCount = 0;
thread_local std::uint64_t tFailAt = 0;
thread_local bool tFailed = false;

void countOrFail() {
    if (!tArmed) return;
    // The count rises before the comparison: with k = 3 the third call throws, and the fourth,
    // counted as 4, succeeds again. The count is at least 1 here, so k = 0 matches no call.
    if (++tCount == tFailAt) {
        tFailed = true;
        throw std::bad_alloc();
    }
}

void* allocate(std::size_t n) {
    countOrFail();
    // malloc(0) may return null, which would pass for exhausted memory, so an empty request takes
    // one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t n, std::align_val_t alignment) {
    countOrFail();
    std::size_t a = static_cast<std::size_t>(alignment);
    // posix_memalign rejects alignments smaller than a pointer.
    if (a < sizeof(void*)) a = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, a, n ? n : 1) == 0) return p;
    throw std::bad_alloc();
}

} // namespace

namespace qztest {

void armAllocationFailure(std::uint64_t k) {
    tCount = 0;
    tFailAt = k;
    tFailed = false;
    tArmed = true;
}

std::uint64_t disarmAllocationFailure() {
    tArmed = false;
    return tCount;
}

// Disarming leaves this answer in place; the next arming clears it.
bool allocationFailed() { return tFailed; }

} // namespace qztest

// Every form of the global operators, so that the sanitizer runtime's own are not linked in.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return std::malloc(n ? n : 1);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    std::size_t alignment = static_cast<std::size_t>(a);
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    void* p = nullptr;
    return posix_memalign(&p, alignment, n ? n : 1) == 0 ? p : nullptr;
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept {
    return operator new(n, a, t);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
