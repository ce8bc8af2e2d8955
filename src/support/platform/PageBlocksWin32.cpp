#include "support/platform/PageBlocks.h"

#include <new>

#include <windows.h>

namespace qz::platform {

// Address space comes in 64 KiB steps, so a block of up to 64 KiB is aligned to its size as it
// is; the C runtime's aligned allocation would take twice the address space instead.
void* allocatePageBlock(std::size_t bytes) {
    if (bytes > kLargestBlockAlignment) throw std::bad_alloc();
    void* block = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!block) throw std::bad_alloc();
    return block;
}

void freePageBlock(void* block, std::size_t) noexcept { VirtualFree(block, 0, MEM_RELEASE); }

void adviseLargePages(void*, std::size_t) noexcept {}

} // namespace qz::platform
