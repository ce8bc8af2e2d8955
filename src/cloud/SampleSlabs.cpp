#include "cloud/SampleSlabs.h"

#include "cloud/PointSample.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

namespace qz {

namespace {

// A slab: a block aligned to its own size, so that a slot finds its slab by masking its
// address. `references` counts the live slots plus one while the cursor still hands slots out
// of it; whoever drops the count to zero frees the slab.
constexpr std::size_t kSlabBytes = std::size_t(1) << 18;
constexpr std::size_t kSlot = sizeof(FloatArrayPointSample);
constexpr std::size_t kSlotAlign = alignof(FloatArrayPointSample);

struct Slab {
    std::atomic<std::uint32_t> references{1};
};

constexpr std::size_t kFirstSlot = (sizeof(Slab) + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
constexpr std::size_t kSlotsPerSlab = (kSlabBytes - kFirstSlot) / kSlot;

void release(Slab* slab) noexcept {
    if (slab->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        slab->~Slab();
        ::operator delete(static_cast<void*>(slab), std::align_val_t(kSlabBytes));
    }
}

// The slab being filled; the cursor lets go of it when it is full, and of the last one when
// the process ends.
struct SlabCursor {
    Slab* slab = nullptr;
    std::size_t used = 0;

    ~SlabCursor() {
        if (slab) release(slab);
    }

    void* take() {
        if (!slab || used == kSlotsPerSlab) {
            void* block = ::operator new(kSlabBytes, std::align_val_t(kSlabBytes));
            if (slab) release(slab);
            slab = new (block) Slab;
            used = 0;
        }
        slab->references.fetch_add(1, std::memory_order_relaxed);
        return reinterpret_cast<unsigned char*>(slab) + kFirstSlot + kSlot * used++;
    }
};

// One cursor for the process, under a mutex. A cursor per thread would need a destructor at
// thread exit, and in a DLL that the host has already unloaded such a destructor hangs the
// exiting thread.
std::mutex gCursorMutex;
SlabCursor gCursor;

} // namespace

std::size_t sampleSlotSize() { return kSlot; }

void* takeSampleSlot() {
    std::lock_guard<std::mutex> hold(gCursorMutex);
    return gCursor.take();
}

void releaseSampleSlot(void* slot) noexcept {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(slot);
    release(reinterpret_cast<Slab*>(at & ~(std::uintptr_t(kSlabBytes) - 1)));
}

} // namespace qz
