#include "spatial/LevelGrid.h"

#include "spatial/Octree.h"
#include "spatial/OctreeCells.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace qz {

namespace {

// The deepest grid: 8^8 slots.
constexpr unsigned kDeepest = 8;
// Root cells whose bounds lie beyond this keep no grid (their centres could overflow).
constexpr float kLargestBound = 1e30f;

bool sameCell(const BoundingBox& a, const BoundingBox& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x &&
           a.max.y == b.max.y && a.max.z == b.max.z;
}

// Whether every child's cell is the one that its parent's cell makes, with the centre inside the
// cell: the search tests the grid's nodes by their own cells, which then decide as the parents'
// tests of them would.
bool cellsAsMade(const OctreeNode& node) {
    const Vec3 c = node.box.center();
    const BoundingBox& b = node.box;
    if (!(b.min.x <= c.x && c.x <= b.max.x && b.min.y <= c.y && c.y <= b.max.y && b.min.z <= c.z &&
          c.z <= b.max.z))
        return false;
    for (int i = 0; i < 8; ++i)
        if (!sameCell(node.children[i].box, childCell(b, c, i))) return false;
    return true;
}

bool finiteWithin(float v) { return std::fabs(v) <= kLargestBound; }

// Places `node` (at `depth`, cell number `code`) and the nodes below it down to the grid's depth.
bool fill(const OctreeNode& node, unsigned depth, unsigned gridDepth, std::uint32_t code,
          const OctreeNode** slots) {
    if (depth == gridDepth || !node.children) {
        if (!node.children && node.samples.empty()) return true;
        const unsigned shift = 3 * (gridDepth - depth);
        std::fill(slots + (std::size_t(code) << shift), slots + (std::size_t(code + 1) << shift),
                  &node);
        return true;
    }
    if (!cellsAsMade(node)) return false;
    for (std::uint32_t i = 0; i < 8; ++i)
        if (!fill(node.children[i], depth + 1, gridDepth, code << 3 | i, slots)) return false;
    return true;
}

// The cell's number from its index on each axis: three bits a level, x in the lowest.
std::uint32_t cellNumber(std::uint32_t x, std::uint32_t y, std::uint32_t z, unsigned depth) {
    std::uint32_t code = 0;
    for (unsigned b = depth; b-- > 0;)
        code = code << 3 | (x >> b & 1u) | (y >> b & 1u) << 1 | (z >> b & 1u) << 2;
    return code;
}

} // namespace

void LevelGrid::make(const OctreeNode& root, std::size_t mostCells) {
    clear();
    const BoundingBox& cell = root.box;
    if (!root.children || !finiteWithin(cell.min.x) || !finiteWithin(cell.min.y) ||
        !finiteWithin(cell.min.z) || !finiteWithin(cell.max.x) || !finiteWithin(cell.max.y) ||
        !finiteWithin(cell.max.z) ||
        !(cell.min.x < cell.max.x && cell.min.y < cell.max.y && cell.min.z < cell.max.z))
        return;
    unsigned depth = 0;
    while (depth < kDeepest && (std::size_t(8) << 3 * depth) <= mostCells)
        ++depth;
    if (depth < 2) return;
    const std::size_t count = std::size_t(1) << 3 * depth;
    std::unique_ptr<const OctreeNode*[]> slots;
    try {
        slots.reset(new const OctreeNode*[count]());
    } catch (const std::bad_alloc&) {
        return; // the searches start at the root
    }
    if (!fill(root, 0, depth, 0, slots.get())) return;
    slots_ = std::move(slots);
    depth_ = depth;
    origin_ = cell.min;
    const double side = double(std::uint32_t(1) << depth);
    scale_[0] = side / (double(cell.max.x) - double(cell.min.x));
    scale_[1] = side / (double(cell.max.y) - double(cell.min.y));
    scale_[2] = side / (double(cell.max.z) - double(cell.min.z));
    // The bounds of the cells, halved level after level in floats, stray from the exact ones by
    // a few units in the last place of the largest coordinate at each level.
    const double largest =
        std::max({std::fabs(cell.min.x), std::fabs(cell.min.y), std::fabs(cell.min.z),
                  std::fabs(cell.max.x), std::fabs(cell.max.y), std::fabs(cell.max.z)});
    boundSlack_ = double(depth + 2) * largest * 0x1p-22;
}

void LevelGrid::clear() {
    slots_.reset();
    depth_ = 0;
}

std::size_t LevelGrid::cellsNear(const Vec3& q, float r, std::uint32_t* numbers) const {
    const float at[3] = {q.x, q.y, q.z};
    const float from[3] = {origin_.x, origin_.y, origin_.z};
    const std::int64_t last = (std::int64_t(1) << depth_) - 1;
    std::int64_t lo[3], hi[3];
    std::size_t cells = 1;
    for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(at[a]) || !std::isfinite(r)) return kMostCells + 1;
        // The float tests round q - r and the bounds; the slack, in cells, covers both.
        const double slack =
            (boundSlack_ + (std::fabs(double(at[a])) + std::fabs(double(r))) * 0x1p-21) *
                scale_[a] +
            1e-6;
        const double low = (double(at[a]) - double(r) - double(from[a])) * scale_[a] - slack;
        const double high = (double(at[a]) + double(r) - double(from[a])) * scale_[a] + slack;
        if (high < 0 || low >= double(last + 1)) return 0;
        if (high - low > double(kMostCells)) return kMostCells + 1;
        lo[a] = std::max<std::int64_t>(0, std::int64_t(std::floor(low)));
        hi[a] = std::min<std::int64_t>(last, std::int64_t(std::floor(high)));
        cells *= std::size_t(hi[a] - lo[a] + 1);
    }
    if (cells > kMostCells) return kMostCells + 1;
    // The cells' numbers, their slots asked for together, in the walk's order.
    std::size_t n = 0;
    for (std::int64_t z = lo[2]; z <= hi[2]; ++z)
        for (std::int64_t y = lo[1]; y <= hi[1]; ++y)
            for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
                const std::uint32_t k =
                    cellNumber(std::uint32_t(x), std::uint32_t(y), std::uint32_t(z), depth_);
#if defined(__GNUC__)
                __builtin_prefetch(&slots_[k]);
#endif
                numbers[n++] = k;
            }
    std::sort(numbers, numbers + n);
    return n;
}

std::size_t LevelGrid::nodesNear(const Vec3& q, float r, const OctreeNode** nodes) const {
    std::uint32_t numbers[kMostCells];
    const std::size_t n = cellsNear(q, r, numbers);
    if (n > kMostCells) return n;
    // A leaf above the grid's depth fills a run of numbers; it is taken once.
    std::size_t m = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const OctreeNode* node = slots_[numbers[i]];
        if (node && (m == 0 || nodes[m - 1] != node)) nodes[m++] = node;
    }
    return m;
}

} // namespace qz
