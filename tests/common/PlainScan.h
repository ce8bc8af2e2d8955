#pragma once

// The reference for both lookups: the same arithmetic over every sample, leaf after leaf in the
// traversal's order, with no pruning at all. The lookups must agree with it bit for bit: their
// box tests may skip only what could never have been accepted.

#include "common/LookupQuery.h"

#include <cstdint>
#include <vector>

namespace qz {
class FloatArrayPointSample;
struct OctreeNode;
} // namespace qz

namespace qztest {

// Every leaf below `root`, in the order in which the lookups visit them.
std::vector<const qz::OctreeNode*> leavesInOrder(const qz::OctreeNode& root);

// The sample the nearest lookup must find for `query`, or null when it must find none.
const qz::FloatArrayPointSample* scanNearest(const std::vector<const qz::OctreeNode*>& leaves,
                                             const LookupQuery& query);

// The `valueCount` floats the filtered lookup must write for `query`.
void scanFiltered(const std::vector<const qz::OctreeNode*>& leaves, const LookupQuery& query,
                  std::uint32_t valueCount, float* out);

} // namespace qztest
