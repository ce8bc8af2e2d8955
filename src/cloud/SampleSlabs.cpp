#include "cloud/SampleSlabs.h"

#include "cloud/PointSample.h"
#include "support/platform/PageBlocks.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

namespace qz {

namespace {

// A slab: a block aligned to its own size, so that a slot finds its slab by masking its
// address. `references` starts at kCursorHold for the cursor that fills the slab and drops by
// one for every slot freed; when the cursor moves on it gives back kCursorHold minus the slots
// it handed out. The count thus reaches zero exactly when the cursor has left and every slot
// it handed out has been freed, without an atomic operation per slot handed out. Whoever
// drops it to zero frees the slab.
constexpr std::size_t kSlabBytes = SampleArena::kSlabBytes;
constexpr std::size_t kSlot = SampleArena::kSlotBytes;
constexpr std::size_t kFirstSlot = SampleArena::kFirstSlot;
constexpr std::size_t kSlotsPerSlab = SampleArena::kSlotsPerSlab;
constexpr std::uint32_t kCursorHold = 0x80000000u;
// An arena asks for large pages from its third slab on: a small cloud then takes no more
// memory than the pages it touches.
constexpr std::size_t kSmallArenaSlabs = 2;

struct Slab {
    std::atomic<std::uint32_t> references{kCursorHold};
    // The slab's number among its arena's slabs, and the arena (null for the process's cursor).
    std::uint32_t number = 0;
    const SampleArena* owner = nullptr;
};
static_assert(sizeof(Slab) <= kFirstSlot, "the slots follow the slab's header");
#if defined(_WIN32)
static_assert(kSlabBytes <= platform::kLargestBlockAlignment, "Windows aligns blocks to 64 KiB");
#endif

void drop(Slab* slab, std::uint32_t count) noexcept {
    if (slab->references.fetch_sub(count, std::memory_order_acq_rel) == count) {
        slab->~Slab();
        platform::freePageBlock(slab, kSlabBytes);
    }
}

// A fresh slab; with `large`, backed by large pages where the system can (asked before the
// slab is first touched, which would map its first page as an ordinary one).
Slab* newSlab(bool large = false) {
    void* block = platform::allocatePageBlock(kSlabBytes);
    if (large) platform::adviseLargePages(block, kSlabBytes);
    return new (block) Slab;
}

unsigned char* slotIn(Slab* slab, std::size_t i) {
    return reinterpret_cast<unsigned char*>(slab) + kFirstSlot + kSlot * i;
}

// The slab being filled and the slots handed out of it; the cursor lets go of the slab when it
// is full, and when the cursor ends.
struct SlabCursor {
    Slab* slab = nullptr;
    std::size_t used = 0;

    ~SlabCursor() { leave(); }

    void leave() noexcept {
        if (slab) drop(slab, kCursorHold - static_cast<std::uint32_t>(used));
        slab = nullptr;
    }

    void* take() {
        if (!slab || used == kSlotsPerSlab) {
            Slab* next = newSlab();
            leave();
            slab = next;
            used = 0;
        }
        return slotIn(slab, used++);
    }
};

// One cursor for the process, under a mutex. A cursor per thread would need a destructor at
// thread exit, and in a DLL that the host has already unloaded such a destructor hangs the
// exiting thread.
std::mutex gCursorMutex;
SlabCursor gCursor;

Slab* slabOf(void* slot) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(slot);
    return reinterpret_cast<Slab*>(at & ~(std::uintptr_t(kSlabBytes) - 1));
}

} // namespace

std::size_t sampleSlotSize() { return kSlot; }

void* takeSampleSlot() {
    std::lock_guard<std::mutex> hold(gCursorMutex);
    return gCursor.take();
}

void releaseSampleSlot(void* slot) noexcept { drop(slabOf(slot), 1); }

SampleArena::~SampleArena() {
    if (!slabs_.empty())
        drop(reinterpret_cast<Slab*>(slabs_.back()),
             kCursorHold - static_cast<std::uint32_t>(used_));
}

SampleArena::Hold::Hold(std::atomic<bool>& taken) : taken_(taken) {
    while (taken_.exchange(true, std::memory_order_acquire))
        std::this_thread::yield();
}

void* SampleArena::take() {
    Hold hold(taken_);
    if (slabs_.empty() || used_ == kSlotsPerSlab) {
        if (slabs_.size() == slabs_.capacity()) slabs_.reserve(2 * slabs_.size() + 1);
        Slab* next = newSlab(slabs_.size() >= kSmallArenaSlabs);
        next->number = static_cast<std::uint32_t>(slabs_.size());
        next->owner = this;
        if (!slabs_.empty())
            drop(reinterpret_cast<Slab*>(slabs_.back()),
                 kCursorHold - static_cast<std::uint32_t>(used_));
        slabs_.push_back(reinterpret_cast<unsigned char*>(next));
        used_ = 0;
    }
    return slotIn(reinterpret_cast<Slab*>(slabs_.back()), used_++);
}

std::int64_t SampleArena::numberOf(const FloatArrayPointSample* sample) const {
    const Slab* slab = slabOf(const_cast<FloatArrayPointSample*>(sample));
    if (slab->owner != this) return -1;
    const std::size_t offset =
        static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(sample) -
                                 reinterpret_cast<const unsigned char*>(slab));
    return static_cast<std::int64_t>(slab->number) * static_cast<std::int64_t>(kSlotsPerSlab) +
           static_cast<std::int64_t>((offset - kFirstSlot) / kSlot);
}

std::size_t SampleArena::size() const {
    Hold hold(taken_);
    return slabs_.empty() ? 0 : (slabs_.size() - 1) * kSlotsPerSlab + used_;
}

} // namespace qz
