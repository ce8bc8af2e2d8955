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
// The mark of a slot that names an inner node by its children (blocks are aligned to 8 bytes).
constexpr std::uintptr_t kInner = 1;
// A cell's key in keysNear: its number above its indices on z, y and x, a byte each.
constexpr unsigned kNumberShift = 24;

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
          std::uintptr_t* slots) {
    if (depth == gridDepth && node.children) {
        slots[code] = reinterpret_cast<std::uintptr_t>(node.children) | kInner;
        return true;
    }
    if (!node.children) {
        if (node.samples.empty()) return true;
        const unsigned shift = 3 * (gridDepth - depth);
        std::fill(slots + (std::size_t(code) << shift), slots + (std::size_t(code + 1) << shift),
                  reinterpret_cast<std::uintptr_t>(&node));
        return true;
    }
    if (!cellsAsMade(node)) return false;
    for (std::uint32_t i = 0; i < 8; ++i)
        if (!fill(node.children[i], depth + 1, gridDepth, code << 3 | i, slots)) return false;
    return true;
}

// The bounds of the 2^depth cells on one axis from lo to hi, halved level after level as the
// splits halve a cell: the centre of [a, b] is (a + b) * 0.5 in floats.
void halve(float lo, float hi, unsigned depth, float* bounds) {
    const std::size_t last = std::size_t(1) << depth;
    bounds[0] = lo;
    bounds[last] = hi;
    for (std::size_t step = last; step > 1; step /= 2)
        for (std::size_t i = 0; i < last; i += step)
            bounds[i + step / 2] = (bounds[i] + bounds[i + step]) * 0.5f;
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
    const std::size_t side = std::size_t(1) << depth;
    std::unique_ptr<std::uintptr_t[]> slots;
    std::unique_ptr<float[]> bounds;
    try {
        slots.reset(new std::uintptr_t[count]());
        bounds.reset(new float[3 * (side + 1)]);
    } catch (const std::bad_alloc&) {
        return; // the searches start at the root
    }
    if (!fill(root, 0, depth, 0, slots.get())) return;
    halve(cell.min.x, cell.max.x, depth, &bounds[0]);
    halve(cell.min.y, cell.max.y, depth, &bounds[side + 1]);
    halve(cell.min.z, cell.max.z, depth, &bounds[2 * (side + 1)]);
    slots_ = std::move(slots);
    bounds_ = std::move(bounds);
    root_ = &root;
    depth_ = depth;
    origin_ = cell.min;
    scale_[0] = double(side) / (double(cell.max.x) - double(cell.min.x));
    scale_[1] = double(side) / (double(cell.max.y) - double(cell.min.y));
    scale_[2] = double(side) / (double(cell.max.z) - double(cell.min.z));
    // The bounds of the cells, halved level after level in floats, stray from the exact ones by
    // a few units in the last place of the largest coordinate at each level.
    const double largest =
        std::max({std::fabs(cell.min.x), std::fabs(cell.min.y), std::fabs(cell.min.z),
                  std::fabs(cell.max.x), std::fabs(cell.max.y), std::fabs(cell.max.z)});
    boundSlack_ = double(depth + 2) * largest * 0x1p-22;
}

void LevelGrid::clear() {
    slots_.reset();
    bounds_.reset();
    root_ = nullptr;
    depth_ = 0;
}

std::size_t LevelGrid::keysNear(const Vec3& q, float r, std::uint64_t* keys) const {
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
    // The cells' keys, their slots asked for together, in the walk's order.
    std::size_t n = 0;
    for (std::int64_t z = lo[2]; z <= hi[2]; ++z)
        for (std::int64_t y = lo[1]; y <= hi[1]; ++y)
            for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
                const std::uint32_t k =
                    cellNumber(std::uint32_t(x), std::uint32_t(y), std::uint32_t(z), depth_);
#if defined(__GNUC__)
                __builtin_prefetch(&slots_[k]);
#endif
                keys[n++] = std::uint64_t(k) << kNumberShift | std::uint64_t(z) << 16 |
                            std::uint64_t(y) << 8 | std::uint64_t(x);
            }
    std::sort(keys, keys + n);
    return n;
}

std::size_t LevelGrid::cellsNear(const Vec3& q, float r, std::uint32_t* numbers) const {
    std::uint64_t keys[kMostCells];
    const std::size_t n = keysNear(q, r, keys);
    if (n > kMostCells) return n;
    for (std::size_t i = 0; i < n; ++i)
        numbers[i] = std::uint32_t(keys[i] >> kNumberShift);
    return n;
}

const OctreeNode* LevelGrid::nodeAt(std::uint32_t k) const {
    const std::uintptr_t named = slots_[k];
    if (!(named & kInner)) return reinterpret_cast<const OctreeNode*>(named);
    const OctreeNode* node = root_;
    for (unsigned level = depth_; level-- > 0;)
        node = &node->children[k >> 3 * level & 7u];
    return node;
}

std::size_t LevelGrid::nodesNear(const Vec3& q, float r, const OctreeNode** nodes) const {
    std::uint32_t numbers[kMostCells];
    const std::size_t n = cellsNear(q, r, numbers);
    if (n > kMostCells) return n;
    // A leaf above the grid's depth fills a run of numbers; it is taken once.
    std::size_t m = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const OctreeNode* node = nodeAt(numbers[i]);
        if (node && (m == 0 || nodes[m - 1] != node)) nodes[m++] = node;
    }
    return m;
}

std::size_t LevelGrid::entriesNear(const Vec3& q, float r, Entry* entries) const {
    std::uint64_t keys[kMostCells];
    const std::size_t n = keysNear(q, r, keys);
    if (n > kMostCells) return n;
    const std::size_t side = std::size_t(1) << depth_;
    const float* bx = &bounds_[0];
    const float* by = bx + side + 1;
    const float* bz = by + side + 1;
    std::size_t m = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uintptr_t named = slots_[keys[i] >> kNumberShift];
        if (!named) continue;
        if (!(named & kInner)) {
            // A leaf above the grid's depth fills a run of numbers; it is taken once.
            const OctreeNode* leaf = reinterpret_cast<const OctreeNode*>(named);
            if (m == 0 || entries[m - 1].leaf != leaf) {
                entries[m].leaf = leaf;
                entries[m++].children = nullptr;
            }
            continue;
        }
        const std::size_t x = keys[i] & 0xffu, y = keys[i] >> 8 & 0xffu, z = keys[i] >> 16 & 0xffu;
        Entry& e = entries[m++];
        e.leaf = nullptr;
        e.children = reinterpret_cast<const OctreeNode*>(named & ~kInner);
        e.min[0] = bx[x];
        e.min[1] = by[y];
        e.min[2] = bz[z];
        e.max[0] = bx[x + 1];
        e.max[1] = by[y + 1];
        e.max[2] = bz[z + 1];
    }
    return m;
}

} // namespace qz
