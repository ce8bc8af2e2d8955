#pragma once

#include "spatial/BoundingBox.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qz {

struct OctreeNode;

// The nodes of one level of the octree, found by their cells: a search that starts at the root
// reads the few nodes of that level in reach of its query directly, instead of a chain of one
// node a level down to them. Slot k, for k the cell's number at the grid's depth in the walk's
// order (the child indices from the root down, three bits a level, x in the lowest), holds the
// node of that cell at the grid's depth, or the leaf above it that covers the cell, or null for a
// leaf without samples.
//
// Threading guarantees: none of its own; the tree's owner makes and drops it under the exclusive
// lock, and any number of searches may read it at once.
class LevelGrid {
public:
    // The most cells a search takes from the grid; a query whose widened box covers more goes
    // down the tree from the root.
    static constexpr std::size_t kMostCells = 64;

    // Fills the grid at the deepest level whose cells number at most `mostCells`, at depth 2 at
    // least; leaves it empty when that is not possible, when the root cell is not finite, when a
    // node's cell is not the one that its parent's makes, or when memory runs out.
    void make(const OctreeNode& root, std::size_t mostCells);
    void clear();
    bool empty() const { return depth_ == 0; }
    unsigned depth() const { return depth_; }

    // The distinct non-null slots whose cells the box [q - r, q + r] may touch, in the walk's
    // order, into `nodes` (room for kMostCells); every node whose cell, widened by r, contains q
    // is among them. Returns kMostCells + 1 when more cells are in the box, or when q or r is not
    // finite.
    std::size_t nodesNear(const Vec3& q, float r, const OctreeNode** nodes) const;
    // The numbers of the cells that the box [q - r, q + r] may touch, in increasing order, into
    // `numbers` (room for kMostCells), with their slots asked for; kMostCells + 1 as nodesNear.
    std::size_t cellsNear(const Vec3& q, float r, std::uint32_t* numbers) const;
    // Slot k, below 8^depth().
    const OctreeNode* const* slot(std::uint32_t k) const { return &slots_[k]; }

private:
    std::unique_ptr<const OctreeNode*[]> slots_;
    unsigned depth_ = 0;
    Vec3 origin_;
    // Cells of the grid per unit of position, on each axis.
    double scale_[3] = {0, 0, 0};
    // How far, in position units, the cells' float bounds may lie from the exact ones.
    double boundSlack_ = 0;
};

} // namespace qz
