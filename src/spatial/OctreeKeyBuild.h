#pragma once

#include "spatial/CellKeys.h"

#include <cstdint>

namespace qz {

class SampleArena;
struct OctreeNode;

// Fills `root`, a fresh leaf without samples, with the `count` samples in arena slots 0, ...,
// count - 1, slot s holding list position order[s] (the caller passes 0, 1, 2, ...): the same
// tree as inserting them one by one in list order under `maxDepth` and `leafCapacity`. The
// build sorts the samples in place by the cell keys it makes in `keys` (room for `count` keys),
// moving each sample's list position in `order` with it, so that at every moment slot s holds
// the sample of list position order[s], also when the build fails. It ends with the samples in
// leaf order (leaves in child order, each leaf's samples in arrival order) and the leaves
// holding their slots. Returns whether every sample lies in the root cell (the searches count on
// that, spatial/Octree.h). If memory runs out the exception propagates and the tree is to be
// discarded.
bool buildOverCellKeys(OctreeNode& root, const SampleArena& arena, CellKeys keys,
                       std::uint32_t* order, std::uint32_t count, std::uint32_t maxDepth,
                       std::uint32_t leafCapacity);

} // namespace qz
