#include "support/platform/PageBlocks.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace qz::platform {

// Straight from the system, as VirtualAlloc gives them on Windows: twice the bytes are mapped
// and the parts before and after the aligned block given back. Nothing is touched, so that the
// block can still be given large pages.
void* allocatePageBlock(std::size_t bytes) {
    const std::size_t mapped = 2 * bytes;
    void* region =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) throw std::bad_alloc();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(region);
    const std::uintptr_t block = (start + bytes - 1) / bytes * bytes;
    if (block > start) ::munmap(region, block - start);
    const std::uintptr_t end = start + mapped;
    if (end > block + bytes) ::munmap(reinterpret_cast<void*>(block + bytes), end - block - bytes);
    return reinterpret_cast<void*>(block);
}

void freePageBlock(void* block, std::size_t bytes) noexcept { ::munmap(block, bytes); }

void adviseLargePages(void* memory, std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + bytes) / page * page;
    if (first < end) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)memory;
    (void)bytes;
#endif
}

} // namespace qz::platform
