#pragma once

#include "spatial/Octree.h"
#include "spatial/OctreeCells.h"

#include <cstdint>
#include <memory>

namespace qz {

// The level loop of both whole-tree builds (spatial/OctreeBuild.h, spatial/OctreeKeyBuild.h).
// A node's entries are already sorted into the buckets [first, first + width) of `starts`
// (positions relative to `offset`), eight groups of width / 8 in child order, `levels` levels
// deep. The node gets its eight children with their cells. Below the buckets' last level each
// child starts a new partition, `build.node(child, depth, at, count)`; a child above it that
// stays a leaf, as `build.staysLeaf(count, depth)` tells, is made by `build.leaf(child, at,
// count)`. If memory runs out the children made so far are dropped and the node stays a leaf.
template <class Build>
void buildLevels(Build& build, OctreeNode& node, std::uint32_t depth, std::uint32_t levels,
                 std::uint32_t offset, const std::uint32_t* starts, std::uint32_t first,
                 std::uint32_t width) {
    std::unique_ptr<OctreeNode[]> children(new OctreeNode[8]);
    const Vec3 centre = node.box.center();
    const std::uint32_t part = width / 8;
    for (int i = 0; i < 8; ++i) {
        OctreeNode& child = children[i];
        child.box = childCell(node.box, centre, i);
        const std::uint32_t lo = starts[first + i * part];
        const std::uint32_t count = starts[first + (i + 1) * part] - lo;
        if (levels == 1)
            build.node(child, depth + 1, offset + lo, count);
        else if (build.staysLeaf(count, depth + 1))
            build.leaf(child, offset + lo, count);
        else
            buildLevels(build, child, depth + 1, levels - 1, offset, starts, first + i * part,
                        part);
    }
    node.children = children.release();
}

} // namespace qz
