#pragma once

#include <cstdint>
#include <vector>

namespace qz {

class PointSample;
struct OctreeNode;

// Fills `root`, a fresh leaf without samples, with `samples` top down: the same tree as
// inserting them one by one in list order under the limits `maxDepth` and `leafCapacity`.
// Returns the list positions of the samples in leaf order (leaves in child order, each leaf's
// samples in arrival order). With `places` (a list as long as `samples`), the leaves hold the
// samples found at the same leaf positions of `places`; without, `leafList` is filled in leaf
// order and the leaves look at their runs of it, so it must live as long as the tree. If memory
// runs out the exception propagates and the tree is to be discarded.
std::vector<std::uint32_t> buildTopDown(OctreeNode& root, const std::vector<PointSample*>& samples,
                                        const std::vector<PointSample*>* places,
                                        std::vector<PointSample*>& leafList, std::uint32_t maxDepth,
                                        std::uint32_t leafCapacity);

} // namespace qz
