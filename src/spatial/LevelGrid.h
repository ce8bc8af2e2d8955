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
// order (the child indices from the root down, three bits a level, x in the lowest), names the
// node of that cell at the grid's depth, or the leaf above it that covers the cell, or nothing
// for a leaf without samples. An inner node at the grid's depth is named by the block of its
// children: its cell is the grid's own (the grid keeps the cells' bounds on each axis, as the
// splits made them), so a search reads its children without reading it, one miss fewer.
//
// Threading guarantees: none of its own; the tree's owner makes and drops it under the exclusive
// lock, and any number of searches may read it at once.
class LevelGrid {
public:
    // The most cells a search takes from the grid; a query whose widened box covers more goes
    // down the tree from the root.
    static constexpr std::size_t kMostCells = 64;

    // What a slot names: a leaf (at or above the grid's depth), or an inner node at the grid's
    // depth by its cell and the block of its eight children. Plain fields, so that a search's
    // array of them costs nothing to set up.
    struct Entry {
        const OctreeNode* leaf;
        const OctreeNode* children;
        float min[3], max[3];

        BoundingBox cell() const {
            BoundingBox box;
            box.min = {min[0], min[1], min[2]};
            box.max = {max[0], max[1], max[2]};
            return box;
        }
    };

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
    // What nodesNear gives, in the same order, as entries into `entries` (room for kMostCells):
    // an inner node as its cell and its children, which need not be read for it.
    std::size_t entriesNear(const Vec3& q, float r, Entry* entries) const;
    // The numbers of the cells that the box [q - r, q + r] may touch, in increasing order, into
    // `numbers` (room for kMostCells), with their slots asked for; kMostCells + 1 as nodesNear.
    std::size_t cellsNear(const Vec3& q, float r, std::uint32_t* numbers) const;
    // Where slot k lies, for k below 8^depth().
    const void* slotAt(std::uint32_t k) const { return &slots_[k]; }
    // The node that slot k names (found from the root for an inner node), or null.
    const OctreeNode* nodeAt(std::uint32_t k) const;

private:
    // The numbers of the cells in the box [q - r, q + r], each with its index on every axis,
    // as cellsNear finds them.
    std::size_t keysNear(const Vec3& q, float r, std::uint64_t* keys) const;

    // A leaf's address, or an inner node's children's with the lowest bit set; 0 for nothing.
    std::unique_ptr<std::uintptr_t[]> slots_;
    // The cells' bounds on each axis at the grid's depth: 2^depth + 1 an axis, axis after axis.
    std::unique_ptr<float[]> bounds_;
    const OctreeNode* root_ = nullptr;
    unsigned depth_ = 0;
    Vec3 origin_;
    // Cells of the grid per unit of position, on each axis.
    double scale_[3] = {0, 0, 0};
    // How far, in position units, the cells' float bounds may lie from the exact ones.
    double boundSlack_ = 0;
};

} // namespace qz
