#include "spatial/NodeBlocks.h"

#include "spatial/Octree.h"
#include "support/platform/PageBlocks.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>

namespace qz {

namespace {

using platform::kSlabBytes;

// A slot holds eight nodes and the count that `new[]` keeps in front of them, at the alignment
// of any allocation: the bytes the C runtime's heap takes for such a block.
constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t kSlot = (8 * sizeof(OctreeNode) + kAlign + kAlign - 1) / kAlign * kAlign;
constexpr std::size_t kSlotsPerSlab = kSlabBytes / kSlot;

thread_local bool tSlabbed = false;

// The slabs, by their start, with the blocks of each that are still alive; the slab being
// filled and the slots handed out of it. One lock for all: blocks are taken while a tree is
// built and freed when it goes, never on a lookup's path.
struct Slabs {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::size_t> live;
    unsigned char* filling = nullptr;
    std::size_t* fillingLive = nullptr;
    std::size_t used = 0;

    void* take() {
        if (!filling || used == kSlotsPerSlab) {
            unsigned char* fresh =
                static_cast<unsigned char*>(platform::allocatePageBlock(kSlabBytes));
            std::size_t* count = nullptr;
            try {
                count = &live.emplace(reinterpret_cast<std::uintptr_t>(fresh), 0).first->second;
            } catch (...) {
                platform::freePageBlock(fresh, kSlabBytes);
                throw;
            }
            // Large pages are asked for before the slab is first touched, which would map its
            // first page as an ordinary one.
            platform::adviseLargePages(fresh, kSlabBytes);
            unsigned char* left = filling;
            filling = fresh;
            fillingLive = count;
            used = 0;
            if (left) dropIfEmpty(live.find(reinterpret_cast<std::uintptr_t>(left)));
        }
        ++*fillingLive;
        return filling + kSlot * used++;
    }

    // Whether `block` lies in a slab; if so it is freed there.
    bool release(void* block) noexcept {
        const std::uintptr_t start =
            reinterpret_cast<std::uintptr_t>(block) & ~(std::uintptr_t(kSlabBytes) - 1);
        const auto found = live.find(start);
        if (found == live.end()) return false;
        --found->second;
        dropIfEmpty(found);
        return true;
    }

    // Frees the slab when no block of it is alive and no more are handed out of it.
    void dropIfEmpty(std::unordered_map<std::uintptr_t, std::size_t>::iterator slab) noexcept {
        void* start = reinterpret_cast<void*>(slab->first);
        if (slab->second != 0 || start == filling) return;
        live.erase(slab);
        platform::freePageBlock(start, kSlabBytes);
    }
};

Slabs& slabs() {
    // Made in place without an allocation (releasing a block must not throw) and never
    // destroyed: a tree that a host frees during its exit may still give back blocks.
    alignas(Slabs) static unsigned char storage[sizeof(Slabs)];
    static Slabs* const all = new (storage) Slabs;
    return *all;
}

} // namespace

SlabbedNodeBlocks::SlabbedNodeBlocks(bool on) : before_(tSlabbed) { tSlabbed = on; }

SlabbedNodeBlocks::~SlabbedNodeBlocks() { tSlabbed = before_; }

void* takeNodeBlock(std::size_t bytes) {
    if (!tSlabbed || bytes > kSlot) return ::operator new[](bytes);
    Slabs& all = slabs();
    std::lock_guard<std::mutex> hold(all.mutex);
    return all.take();
}

void releaseNodeBlock(void* block) noexcept {
    Slabs& all = slabs();
    {
        std::lock_guard<std::mutex> hold(all.mutex);
        if (all.release(block)) return;
    }
    ::operator delete[](block);
}

} // namespace qz
