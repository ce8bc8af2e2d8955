#include "support/platform/RecursiveMutex.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qz::platform {

namespace {

// A name for the calling thread: the address of a thread-local object, never 0.
std::uintptr_t self() {
    thread_local const char identity = 0;
    return reinterpret_cast<std::uintptr_t>(&identity);
}

void pause() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_ia32_pause();
#endif
}

} // namespace

// The owner is an atomic word (0 when free), so that taking a free mutex, entering it again
// and leaving it are one atomic operation each. Threads that have to block count themselves in
// `sleepers` and sleep on the condition variable; a leaving owner checks that count after
// freeing the word (and a sleeper tries the word after counting itself), so that one of the
// two always sees the other.
struct RecursiveMutex::Native {
    std::atomic<std::uintptr_t> owner{0};
    std::uint32_t depth = 0;
    std::atomic<std::uint32_t> sleepers{0};
    std::mutex mutex;
    std::condition_variable freed;

    bool tryTake(std::uintptr_t me) {
        std::uintptr_t expected = 0;
        return owner.compare_exchange_strong(expected, me, std::memory_order_seq_cst);
    }
};

RecursiveMutex::RecursiveMutex(std::uint32_t spinCount)
    : native_(std::make_unique<Native>()), spinCount_(spinCount) {}

RecursiveMutex::~RecursiveMutex() = default;

void RecursiveMutex::lock() {
    Native& n = *native_;
    const std::uintptr_t me = self();
    if (n.owner.load(std::memory_order_relaxed) == me) {
        ++n.depth;
        return;
    }
    // Spin on the word before blocking
    for (std::uint32_t attempt = 0; attempt <= spinCount_; ++attempt) {
        if (n.tryTake(me)) {
            n.depth = 1;
            return;
        }
        pause();
    }
    std::unique_lock<std::mutex> hold(n.mutex);
    n.sleepers.fetch_add(1, std::memory_order_seq_cst);
    n.freed.wait(hold, [&] { return n.tryTake(me); });
    n.sleepers.fetch_sub(1, std::memory_order_seq_cst);
    n.depth = 1;
}

bool RecursiveMutex::tryLock() {
    Native& n = *native_;
    const std::uintptr_t me = self();
    if (n.owner.load(std::memory_order_relaxed) == me) {
        ++n.depth;
        return true;
    }
    if (!n.tryTake(me)) return false;
    n.depth = 1;
    return true;
}

void RecursiveMutex::unlock() {
    Native& n = *native_;
    if (--n.depth != 0) return;
    n.owner.store(0, std::memory_order_seq_cst);
    if (n.sleepers.load(std::memory_order_seq_cst) == 0) return;
    // Taking the mutex orders this wake after the sleeper's last look at the word
    { std::lock_guard<std::mutex> hold(n.mutex); }
    n.freed.notify_one();
}

} // namespace qz::platform
