#pragma once

#include "cloud/PointSample.h"
#include "support/platform/PageBlocks.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz {

// The slots that FloatArrayPointSamples live in. Slots are handed out of slabs, blocks of equal
// slots, one after the other by a cursor, so that the samples a load creates lie close together
// and carry no allocator header. Freeing a slot drops its slab's count of live slots; a slab is
// returned once its last slot is freed and its cursor has moved on to another.
//
// `new FloatArrayPointSample` takes its slot from a single cursor for the whole process; a
// SampleArena is a cursor of its own that remembers its slabs, so that the slots it handed out
// can be found again by their number.
//
// Threading guarantees: the functions, and take and size of a SampleArena, may be called from
// any thread at any time (each cursor has a lock, the slab counts are atomic); slot and
// contiguous read the arena's slabs without the lock and must not overlap a take.

// The size of a slot: sizeof(FloatArrayPointSample).
std::size_t sampleSlotSize();

// A fresh slot from the process-wide cursor; throws std::bad_alloc when no slab can be had.
void* takeSampleSlot();

// Frees a slot that takeSampleSlot or any SampleArena handed out.
void releaseSampleSlot(void* slot) noexcept;

// Slots numbered 0, 1, 2, ... in the order they were handed out, in slabs of the arena's own.
// The arena only numbers its slots: each slot belongs to the sample constructed in it, and a
// slab outlives the arena while samples live in it.
class SampleArena {
public:
    SampleArena() = default;
    ~SampleArena();
    SampleArena(const SampleArena&) = delete;
    SampleArena& operator=(const SampleArena&) = delete;

    // The next slot; throws std::bad_alloc when no slab can be had.
    void* take();
    // The number of slots handed out so far.
    std::size_t size() const;
    // Slot number `s` (below size()); it holds a sample only if that sample is still alive.
    FloatArrayPointSample* slot(std::size_t s) const {
        return reinterpret_cast<FloatArrayPointSample*>(slabs_[s / kSlotsPerSlab] + kFirstSlot +
                                                        kSlotBytes * (s % kSlotsPerSlab));
    }
    // The number of `sample`'s slot when it lies in this arena, otherwise -1. The sample must lie
    // in some slab (every FloatArrayPointSample made by new or by an arena does).
    std::int64_t numberOf(const FloatArrayPointSample* sample) const;
    // Whether slots first, ..., first + count - 1 lie one after the other in memory.
    bool contiguous(std::size_t first, std::size_t count) const {
        return count == 0 || first / kSlotsPerSlab == (first + count - 1) / kSlotsPerSlab;
    }

    // The number of slots in a slab.
    static std::size_t slotsPerSlab() { return kSlotsPerSlab; }

    // A slab's bytes (platform::kSlabBytes). Its slots follow a header: the count of live
    // slots, the slab's number in its arena and the arena.
    static constexpr std::size_t kSlabBytes = platform::kSlabBytes;
    static constexpr std::size_t kSlotBytes = sizeof(FloatArrayPointSample);
    static constexpr std::size_t kHeaderBytes = 2 * sizeof(std::uint32_t) + sizeof(void*);
    static constexpr std::size_t kFirstSlot = (kHeaderBytes + alignof(FloatArrayPointSample) - 1) /
                                              alignof(FloatArrayPointSample) *
                                              alignof(FloatArrayPointSample);
    static constexpr std::size_t kSlotsPerSlab = (kSlabBytes - kFirstSlot) / kSlotBytes;

private:
    // Held while the slabs or the count change: a flag taken with one atomic exchange, since a
    // reader takes a slot for every record and another thread hardly ever comes by.
    class Hold {
    public:
        explicit Hold(std::atomic<bool>& taken);
        ~Hold() { taken_.store(false, std::memory_order_release); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        std::atomic<bool>& taken_;
    };

    mutable std::atomic<bool> taken_{false};
    std::vector<unsigned char*> slabs_;
    // Slots handed out of the last slab.
    std::size_t used_ = 0;
};

} // namespace qz
