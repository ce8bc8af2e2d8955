#include "support/platform/PageBlocks.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace qz::platform {

// The C++ runtime's aligned allocation: the untouched part of what it maps takes no memory.
void* allocatePageBlock(std::size_t bytes) { return ::operator new(bytes, std::align_val_t(bytes)); }

void freePageBlock(void* block, std::size_t bytes) noexcept {
    ::operator delete(block, std::align_val_t(bytes));
}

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
