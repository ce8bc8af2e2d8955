#pragma once

#include <cstddef>

namespace qz {

// The memory of the octree's blocks of eight children. A large tree's blocks come out of slabs,
// one after the other, so that the nodes of a build lie together, in the order a walk reads
// them, on large pages where the system has them: a search reads a chain of nodes, and a node on
// an ordinary page may cost a walk of the page tables on top of its miss. Any other block comes
// from the C++ heap, as a small tree's whole growth does (its nodes fill no slab, and running
// out of memory then behaves as for any allocation).
//
// A slab is returned once its last block is freed and no more are handed out of it.
//
// Threading guarantees: the functions may be called from any thread at any time (one lock guards
// the slabs); a SlabbedNodeBlocks affects only its own thread.

// While one lives, the node blocks that its thread allocates come from the slabs (with `on`).
class SlabbedNodeBlocks {
public:
    explicit SlabbedNodeBlocks(bool on);
    ~SlabbedNodeBlocks();
    SlabbedNodeBlocks(const SlabbedNodeBlocks&) = delete;
    SlabbedNodeBlocks& operator=(const SlabbedNodeBlocks&) = delete;

private:
    bool before_;
};

// A block of `bytes` bytes: from a slab when this thread asks for slabbed blocks and the bytes
// fit a slot, otherwise from the C++ heap; throws std::bad_alloc when there is no memory.
void* takeNodeBlock(std::size_t bytes);
// Frees a block that takeNodeBlock handed out, wherever it came from.
void releaseNodeBlock(void* block) noexcept;

} // namespace qz
