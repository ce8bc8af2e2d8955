#include "spatial/Octree.h"

#include "cloud/PointSample.h"
#include "spatial/FilteredValueQuery.h"
#include "spatial/NearestSampleQuery.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace qz {

namespace {

// Strict comparisons: a coordinate equal to the centre's, or a NaN, selects the lower half.
int childIndex(const Vec3& centre, const Vec3& p) {
    return (centre.x < p.x ? 1 : 0) | (centre.y < p.y ? 2 : 0) | (centre.z < p.z ? 4 : 0);
}

// The cell of child i: [min, centre] or [centre, max] on each axis.
BoundingBox childCell(const BoundingBox& box, const Vec3& centre, int i) {
    BoundingBox cell;
    cell.min.x = (i & 1) ? centre.x : box.min.x;
    cell.max.x = (i & 1) ? box.max.x : centre.x;
    cell.min.y = (i & 2) ? centre.y : box.min.y;
    cell.max.y = (i & 2) ? box.max.y : centre.y;
    cell.min.z = (i & 4) ? centre.z : box.min.z;
    cell.max.z = (i & 4) ? box.max.z : centre.z;
    return cell;
}

// The closed cell widened by r contains q. A child is skipped only when on some axis
// min - r > q or max + r < q; a comparison involving NaN skips nothing.
bool widenedCellContains(const BoundingBox& cell, const Vec3& q, float r) {
    return !(cell.min.x - r > q.x || cell.max.x + r < q.x || cell.min.y - r > q.y ||
             cell.max.y + r < q.y || cell.min.z - r > q.z || cell.max.z + r < q.z);
}

} // namespace

OctreeNode::~OctreeNode() { delete[] children; }

Octree::Octree(const BoundingBox& box, std::uint32_t depthLimit, std::uint32_t capacity)
    : maxDepth(depthLimit), leafCapacity(capacity) {
    // A cube anchored at the box's min corner, edge = the longest side, no margin.
    const Vec3 s = box.extent();
    const float e = std::max(s.x, std::max(s.y, s.z));
    root.box.min = box.min;
    root.box.max = box.min + Vec3{e, e, e};

    // The extent and the sum are rounded, so min + e can fall short of the box's max (by an
    // ulp, or by far when one coordinate is huge): the cell then reaches the box's max on that
    // axis, so that every sample of the box lies in its leaf's cell and the searches find it.
    // An empty box (min above max) keeps the cell as computed.
    if (box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z) {
        root.box.max.x = std::max(root.box.max.x, box.max.x);
        root.box.max.y = std::max(root.box.max.y, box.max.y);
        root.box.max.z = std::max(root.box.max.z, box.max.z);
    }
}

Octree::~Octree() = default;

void Octree::insert(OctreeNode& start, PointSample* sample, std::uint32_t depth) {
    // Descend by the centre comparisons to the leaf on the sample's side of every plane.
    OctreeNode* node = &start;
    while (node->children) {
        node = &node->children[childIndex(node->box.center(), sample->position)];
        ++depth;
    }
    node->samples.push_back(sample);
    ++sampleCount;
    if (node->samples.size() > leafCapacity && depth < maxDepth) split(*node, depth);
}

void Octree::split(OctreeNode& node, std::uint32_t depth) {
    // Allocate the eight children as one block and give each its cell.
    std::unique_ptr<OctreeNode[]> children(new OctreeNode[8]);
    const Vec3 centre = node.box.center();
    for (int i = 0; i < 8; ++i)
        children[i].box = childCell(node.box, centre, i);

    // Hand every sample down in list order; a child that overflows splits in turn. If memory
    // runs out, the half-built children are dropped and the node stays the leaf it was.
    const std::int32_t countBefore = sampleCount;
    try {
        for (PointSample* sample : node.samples)
            insert(children[childIndex(centre, sample->position)], sample, depth + 1);
    } catch (...) {
        sampleCount = countBefore;
        throw;
    }

    node.children = children.release();
    sampleCount -= static_cast<std::int32_t>(node.samples.size());
    std::vector<PointSample*>().swap(node.samples);
}

void Octree::clear() {
    delete[] root.children;
    root.children = nullptr;
    std::vector<PointSample*>().swap(root.samples);
}

void Octree::searchNearest(const OctreeNode& node, const Vec3& q, float& r,
                           NearestSampleQuery& query) const {
    if (node.children) {
        // Children in index order; r is read again for each, so an earlier child's accepted
        // sample narrows the tests of the later ones.
        for (int i = 0; i < 8; ++i) {
            const OctreeNode& child = node.children[i];
            if (widenedCellContains(child.box, q, r)) searchNearest(child, q, r, query);
        }
        return;
    }
    float r2 = r * r;
    for (const PointSample* sample : node.samples) {
        const float d2 = squaredDistance(q, sample->position);
        if (d2 < r2 && query.consider(static_cast<const FloatArrayPointSample&>(*sample), d2)) {
            // The radius shrinks to the distance of the accepted sample.
            r2 = d2;
            r = std::sqrt(d2);
        }
    }
}

void Octree::searchRadius(const OctreeNode& node, const Vec3& q, float r,
                          FilteredValueQuery& query) const {
    if (node.children) {
        for (int i = 0; i < 8; ++i) {
            const OctreeNode& child = node.children[i];
            if (widenedCellContains(child.box, q, r)) searchRadius(child, q, r, query);
        }
        return;
    }
    const float r2 = r * r;
    for (const PointSample* sample : node.samples) {
        const float d2 = squaredDistance(q, sample->position);
        if (d2 < r2) query.accumulate(static_cast<const FloatArrayPointSample&>(*sample), d2);
    }
}

} // namespace qz
