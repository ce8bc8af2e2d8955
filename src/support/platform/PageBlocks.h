#pragma once

#include <cstddef>
#include <cstdint>

namespace qz::platform {

// Blocks of memory for the library's own allocators, straight from the system (not from the C
// runtime's heap), each aligned to its own size so that an address inside finds the block's
// start by masking.

// A block of `bytes` bytes (a power of two; on Windows at most kLargestBlockAlignment) aligned
// to `bytes`; throws std::bad_alloc when the system has none.
void* allocatePageBlock(std::size_t bytes);
// Returns a block that allocatePageBlock(bytes) gave.
void freePageBlock(void* block, std::size_t bytes) noexcept;
// Asks the system to back the memory with large pages where it can (a hint; it may do
// nothing). Any memory will do, not only page blocks: the pages wholly inside are advised. Ask
// before the memory is first touched, or its first pages are mapped as ordinary ones.
void adviseLargePages(void* memory, std::size_t bytes) noexcept;

// The largest alignment allocatePageBlock can give on every platform without wasting address
// space: Windows hands out address space in steps of 64 KiB.
inline constexpr std::size_t kLargestBlockAlignment = std::size_t(1) << 16;

// The bytes of a slab of the library's slab allocators: 2 MiB on 64-bit systems other than
// Windows (one large page), 64 KiB on Windows (the step in which it hands out address space),
// 256 KiB elsewhere.
#if defined(_WIN32)
inline constexpr std::size_t kSlabBytes = kLargestBlockAlignment;
#elif UINTPTR_MAX > 0xffffffffu
inline constexpr std::size_t kSlabBytes = std::size_t(1) << 21;
#else
inline constexpr std::size_t kSlabBytes = std::size_t(1) << 18;
#endif

} // namespace qz::platform
