#include "support/platform/PageBlocks.h"

#include <new>

#include <sys/mman.h>

namespace qz::platform {

// The C++ runtime's aligned allocation: the untouched part of what it maps takes no memory.
void* allocatePageBlock(std::size_t bytes) { return ::operator new(bytes, std::align_val_t(bytes)); }

void freePageBlock(void* block, std::size_t bytes) noexcept {
    ::operator delete(block, std::align_val_t(bytes));
}

void adviseLargePages(void* block, std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
    ::madvise(block, bytes, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

} // namespace qz::platform
