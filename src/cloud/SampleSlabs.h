#pragma once

#include <cstddef>

namespace qz {

// The slots that FloatArrayPointSamples live in. Slots are handed out of slabs, blocks of equal
// slots, one after the other by a single cursor for the whole process, so that the samples a
// load creates lie close together and carry no allocator header. Freeing a slot drops its
// slab's count of live slots; a slab is returned once its last slot is freed and the cursor
// has moved on to another.
//
// Threading guarantees: both functions may be called from any thread at any time; the cursor
// is guarded by a mutex and the slab counts are atomic.

// The size of a slot: sizeof(FloatArrayPointSample).
std::size_t sampleSlotSize();

// A fresh slot; throws std::bad_alloc when no slab can be had.
void* takeSampleSlot();

// Frees a slot that takeSampleSlot handed out.
void releaseSampleSlot(void* slot) noexcept;

} // namespace qz
