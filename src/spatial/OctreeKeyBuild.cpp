#include "spatial/OctreeKeyBuild.h"

#include "cloud/PointSample.h"
#include "cloud/SampleSlabs.h"
#include "spatial/Octree.h"
#include "spatial/OctreeCells.h"

#include <algorithm>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qz {

namespace {

// Below this many entries a subtree is built without moving its samples: only the keys and list
// positions move, with the place of each entry's sample beside them, and the samples move once,
// into leaf order, when the subtree is done. Such a subtree's entries stay in the caches, and its
// samples (3.5 MiB at most) mostly.
constexpr std::uint32_t kLocalEntries = 65536;

// The keys of a range name the cells of the `levels` levels below depth `base`.
struct KeySpan {
    std::uint32_t base;
    std::uint32_t levels;
};

struct KeyBuild {
    const SampleArena& arena;
    CellKeys keys;
    std::uint32_t* order;
    std::uint32_t maxDepth;
    std::uint32_t leafCapacity;
    // In a subtree built without moving samples: the slot of entry k's sample is
    // source[k - sourceBase].
    std::vector<std::uint32_t> source;
    std::uint32_t sourceBase = 0;
    // The walk along the cycles of such a subtree's last moves.
    std::vector<std::uint32_t> walk;
};

bool staysLeaf(const KeyBuild& build, std::uint32_t count, std::uint32_t depth) {
    return count <= build.leafCapacity || depth >= build.maxDepth;
}

// Entry k: its key, its list position, and its sample (kMoving: the sample in slot k, which
// moves with the entry) or the place of its sample (otherwise: the sample stays).
template <bool kMoving> struct Entry;

template <> struct Entry<true> {
    std::uint64_t key = 0;
    std::uint32_t listPosition = 0;
    FloatArrayPointSample sample;

    void take(const KeyBuild& build, std::uint32_t k) {
        key = build.keys[k];
        listPosition = build.order[k];
        sample = std::move(*build.arena.slot(k));
    }
    void put(const KeyBuild& build, std::uint32_t k) {
        build.keys.set(k, key);
        build.order[k] = listPosition;
        *build.arena.slot(k) = std::move(sample);
    }
};

template <> struct Entry<false> {
    std::uint64_t key = 0;
    std::uint32_t listPosition = 0;
    std::uint32_t source = 0;

    void take(const KeyBuild& build, std::uint32_t k) {
        key = build.keys[k];
        listPosition = build.order[k];
        source = build.source[k - build.sourceBase];
    }
    void put(KeyBuild& build, std::uint32_t k) const {
        build.keys.set(k, key);
        build.order[k] = listPosition;
        build.source[k - build.sourceBase] = source;
    }
};

template <bool kMoving> const Vec3& positionOf(const KeyBuild& build, std::uint32_t k) {
    return build.arena.slot(kMoving ? k : build.source[k - build.sourceBase])->position;
}

// Asks for entry k ahead of its use.
template <bool kMoving> void prefetchEntry(const KeyBuild& build, std::uint32_t k) {
#if defined(__GNUC__)
    __builtin_prefetch(build.keys.at(k), 1);
    __builtin_prefetch(&build.order[k], 1);
    if (kMoving) {
        // Both cache lines the sample may span.
        const unsigned char* sample = reinterpret_cast<const unsigned char*>(build.arena.slot(k));
        __builtin_prefetch(sample, 1);
        __builtin_prefetch(sample + sizeof(FloatArrayPointSample) - 1, 1);
    }
#else
    (void)build;
    (void)k;
#endif
}

// The keys of the entries [offset, offset + count), made anew for the `levels` levels below
// `cell`.
template <bool kMoving>
void makeKeys(KeyBuild& build, const BoundingBox& cell, std::uint32_t offset, std::uint32_t count,
              std::uint32_t levels) {
    constexpr std::uint32_t kBatch = 256;
    const Vec3* positions[kBatch];
    std::uint64_t keys[kBatch];
    for (std::uint32_t first = 0; first < count; first += kBatch) {
        const std::uint32_t n = std::min(kBatch, count - first);
        for (std::uint32_t j = 0; j < n; ++j)
            positions[j] = &positionOf<kMoving>(build, offset + first + j);
        cellKeys(cell, positions, n, levels, keys);
        for (std::uint32_t j = 0; j < n; ++j)
            build.keys.set(offset + first + j, keys[j]);
    }
}

// The entries [offset, offset + count) put into arrival order (by list position), each moved at
// most once along the cycles of that reordering.
template <bool kMoving>
void sortByListPosition(KeyBuild& build, std::uint32_t offset, std::uint32_t count) {
    constexpr std::uint32_t kOnStack = 64;
    std::uint32_t fromOnStack[kOnStack];
    std::vector<std::uint32_t> fromOnHeap;
    std::uint32_t* from = fromOnStack;
    if (count > kOnStack) {
        fromOnHeap.resize(count);
        from = fromOnHeap.data();
    }
    // from[j]: which of the entries comes j-th in arrival order.
    const std::uint32_t* order = build.order + offset;
    for (std::uint32_t j = 0; j < count; ++j)
        from[j] = j;
    auto earlier = [order](std::uint32_t a, std::uint32_t b) { return order[a] < order[b]; };
    if (count <= kOnStack) {
        for (std::uint32_t j = 1; j < count; ++j) {
            const std::uint32_t f = from[j];
            std::uint32_t k = j;
            for (; k > 0 && earlier(f, from[k - 1]); --k)
                from[k] = from[k - 1];
            from[k] = f;
        }
    } else {
        std::sort(from, from + count, earlier);
    }
    // Entry j takes the contents of entry from[j]; a handled j is marked by from[j] = j.
    Entry<kMoving> carried, moved;
    for (std::uint32_t first = 0; first < count; ++first) {
        if (from[first] == first) continue;
        carried.take(build, offset + first);
        std::uint32_t j = first;
        while (from[j] != first) {
            const std::uint32_t next = from[j];
            moved.take(build, offset + next);
            moved.put(build, offset + j);
            from[j] = j;
            j = next;
        }
        carried.put(build, offset + j);
        from[j] = j;
    }
}

// Without moving samples, a leaf's entries need only their list positions and sample places
// put into arrival order (the keys are done with): packed into one number each, list position
// above, they sort as plain numbers.
void sortPlacesByListPosition(KeyBuild& build, std::uint32_t offset, std::uint32_t count) {
    constexpr std::uint32_t kOnStack = 64;
    std::uint64_t onStack[kOnStack];
    std::vector<std::uint64_t> onHeap;
    std::uint64_t* packed = onStack;
    if (count > kOnStack) {
        onHeap.resize(count);
        packed = onHeap.data();
    }
    std::uint32_t* order = build.order + offset;
    std::uint32_t* source = build.source.data() + (offset - build.sourceBase);
    for (std::uint32_t j = 0; j < count; ++j)
        packed[j] = std::uint64_t(order[j]) << 32 | source[j];
    if (count <= kOnStack) {
        for (std::uint32_t j = 1; j < count; ++j) {
            const std::uint64_t v = packed[j];
            std::uint32_t k = j;
            for (; k > 0 && v < packed[k - 1]; --k)
                packed[k] = packed[k - 1];
            packed[k] = v;
        }
    } else {
        std::sort(packed, packed + count);
    }
    for (std::uint32_t j = 0; j < count; ++j) {
        order[j] = static_cast<std::uint32_t>(packed[j] >> 32);
        source[j] = static_cast<std::uint32_t>(packed[j]);
    }
}

// A leaf over the entries [offset, offset + count). The partitions do not keep the order, so the
// leaf puts its entries back into arrival order; its samples are the slots of those entries
// (where, without moving, they arrive when the subtree is done).
template <bool kMoving>
void buildLeaf(KeyBuild& build, OctreeNode& node, std::uint32_t offset, std::uint32_t count) {
    if (count == 0) return;
    if (kMoving)
        sortByListPosition<true>(build, offset, count);
    else
        sortPlacesByListPosition(build, offset, count);
    constexpr std::uint32_t kOnStack = 64;
    PointSample* onStack[kOnStack];
    std::vector<PointSample*> onHeap;
    PointSample** places = onStack;
    if (count > kOnStack) {
        onHeap.resize(count);
        places = onHeap.data();
    }
    for (std::uint32_t j = 0; j < count; ++j)
        places[j] = build.arena.slot(offset + j);
    node.samples.place(places, count);
}

// Sorts the entries [offset, offset + count) in place by the digit (key >> shift) & (buckets -
// 1), one bucket after the other (American flag sort), and leaves in `starts` the first entry
// of each bucket relative to `offset`, then `count`. Every move reads and writes at the fronts
// of the buckets only, each of which advances through memory; the next part of each front is
// asked for ahead of its use.
template <bool kMoving>
void sortByDigit(KeyBuild& build, std::uint32_t offset, std::uint32_t count, std::uint32_t shift,
                 std::uint32_t buckets, std::uint32_t* starts) {
    const CellKeys keys = build.keys;
    const std::uint64_t mask = buckets - 1;
    auto digit = [&](std::uint64_t key) { return static_cast<std::uint32_t>((key >> shift) & mask); };

    std::fill(starts, starts + buckets + 1, 0u);
    for (std::uint32_t j = 0; j < count; ++j)
        ++starts[digit(keys[offset + j]) + 1];
    for (std::uint32_t b = 0; b < buckets; ++b)
        starts[b + 1] += starts[b];

    constexpr std::uint32_t kAhead = 4;
    std::uint32_t next[512];
    std::copy_n(starts, buckets, next);
    // Two carriers taking turns: each step moves the entry at a front into the free carrier and
    // the carried entry into its place.
    Entry<kMoving> carriers[2];
    for (std::uint32_t b = 0; b < buckets; ++b) {
        const std::uint32_t end = starts[b + 1];
        while (next[b] < end) {
            const std::uint32_t at = offset + next[b];
            std::uint32_t d = digit(keys[at]);
            if (d == b) {
                ++next[b];
                continue;
            }
            // Carry the entry to its bucket's front and pick up what lay there, until an entry
            // of this bucket comes back.
            int carrying = 0;
            carriers[0].take(build, at);
            do {
                const std::uint32_t to = offset + next[d]++;
                if (next[d] + kAhead < starts[d + 1]) prefetchEntry<kMoving>(build, to + kAhead);
                carriers[1 - carrying].take(build, to);
                carriers[carrying].put(build, to);
                carrying = 1 - carrying;
                d = digit(carriers[carrying].key);
            } while (d != b);
            carriers[carrying].put(build, at);
            ++next[b];
        }
    }
}

template <bool kMoving>
void buildNode(KeyBuild& build, OctreeNode& node, std::uint32_t depth, std::uint32_t offset,
               std::uint32_t count, KeySpan span);

// Gives an inner node its children, whose entries are already sorted into the buckets [first,
// first + width) of `starts` (positions relative to `offset`), eight groups of width / 8 in child
// order. Below `levels` the buckets end and each child starts a new partition.
template <bool kMoving>
void buildLevels(KeyBuild& build, OctreeNode& node, std::uint32_t depth, std::uint32_t levels,
                 std::uint32_t offset, const std::uint32_t* starts, std::uint32_t first,
                 std::uint32_t width, KeySpan span) {
    std::unique_ptr<OctreeNode[]> children(new OctreeNode[8]);
    const Vec3 centre = node.box.center();
    const std::uint32_t part = width / 8;
    for (int i = 0; i < 8; ++i) {
        OctreeNode& child = children[i];
        child.box = childCell(node.box, centre, i);
        const std::uint32_t lo = starts[first + i * part];
        const std::uint32_t count = starts[first + (i + 1) * part] - lo;
        if (levels == 1)
            buildNode<kMoving>(build, child, depth + 1, offset + lo, count, span);
        else if (staysLeaf(build, count, depth + 1))
            buildLeaf<kMoving>(build, child, offset + lo, count);
        else
            buildLevels<kMoving>(build, child, depth + 1, levels - 1, offset, starts,
                                 first + i * part, part, span);
    }
    node.children = children.release();
}

// A subtree of at most kLocalEntries entries, built without moving its samples; then each sample
// moves once into the slot of its entry. Should the build fail, the list positions are put back
// beside the samples they belong to, and the samples stay where they were.
void buildLocally(KeyBuild& build, OctreeNode& node, std::uint32_t depth, std::uint32_t offset,
                  std::uint32_t count, KeySpan span) {
    build.sourceBase = offset;
    std::uint32_t* source = build.source.data();
    for (std::uint32_t j = 0; j < count; ++j)
        source[j] = offset + j;
    try {
        buildNode<false>(build, node, depth, offset, count, span);
    } catch (...) {
        for (std::uint32_t j = 0; j < count; ++j)
            while (source[j] != offset + j) {
                const std::uint32_t t = source[j] - offset;
                std::swap(build.order[offset + j], build.order[offset + t]);
                std::swap(source[j], source[t]);
            }
        throw;
    }
    // Slot offset + j takes the sample of slot source[j], along the cycles. The walk along them
    // is written down first (a walked j is marked by source[j] = offset + j), so that the
    // samples ahead, which lie anywhere in the subtree, can be asked for early.
    constexpr std::uint32_t kCycleEnd = 0x80000000u;
    std::uint32_t* walk = build.walk.data();
    std::uint32_t steps = 0;
    for (std::uint32_t first = 0; first < count; ++first) {
        if (source[first] == offset + first) continue;
        std::uint32_t j = first;
        do {
            walk[steps++] = j;
            const std::uint32_t next = source[j] - offset;
            source[j] = offset + j;
            j = next;
        } while (j != first);
        walk[steps - 1] |= kCycleEnd;
    }
    constexpr std::uint32_t kAhead = 16;
    auto place = [&](std::uint32_t i) {
        return build.arena.slot(offset + (walk[i] & ~kCycleEnd));
    };
    for (std::uint32_t i = 0; i < steps;) {
        FloatArrayPointSample carried(std::move(*place(i)));
        for (;; ++i) {
#if defined(__GNUC__)
            if (i + kAhead < steps) {
                const unsigned char* ahead = reinterpret_cast<const unsigned char*>(place(i + kAhead));
                __builtin_prefetch(ahead, 1);
                __builtin_prefetch(ahead + sizeof(FloatArrayPointSample) - 1, 1);
            }
#endif
            FloatArrayPointSample& here = *place(i);
            if (walk[i] & kCycleEnd) {
                here = std::move(carried);
                ++i;
                break;
            }
            here = std::move(*place(i + 1));
        }
    }
}

// One node, holding the entries [offset, offset + count) in any order. A node splits exactly
// when one-by-one insertion would have split it: when it holds more than the capacity and is
// shallower than the depth limit. A large node sorts its entries by their cells up to three
// levels down at once; when the keys hold no more levels, they are made anew below the node.
template <bool kMoving>
void buildNode(KeyBuild& build, OctreeNode& node, std::uint32_t depth, std::uint32_t offset,
               std::uint32_t count, KeySpan span) {
    if (staysLeaf(build, count, depth)) {
        buildLeaf<kMoving>(build, node, offset, count);
        return;
    }
    if (kMoving && count <= kLocalEntries) {
        buildLocally(build, node, depth, offset, count, span);
        return;
    }
    if (span.base + span.levels == depth) {
        span = {depth, std::min(build.maxDepth - depth, kMostKeyLevels)};
        makeKeys<kMoving>(build, node.box, offset, count, span.levels);
    }
    const std::uint32_t wanted = count > 4096 ? 3 : (count > 512 ? 2 : 1);
    const std::uint32_t levels = std::min({wanted, build.maxDepth - depth, span.base + span.levels - depth});
    // The digit of the levels below this node: the cells of depth + 1 to depth + levels.
    const std::uint32_t shift = 3 * (span.base + span.levels - depth - levels);
    std::uint32_t starts[513];
    sortByDigit<kMoving>(build, offset, count, shift, 1u << (3 * levels), starts);
    buildLevels<kMoving>(build, node, depth, levels, offset, starts, 0, 1u << (3 * levels), span);
}

} // namespace

std::uint64_t cellKey(const BoundingBox& rootCell, const Vec3& p, std::uint32_t levels) {
    const Vec3* at = &p;
    std::uint64_t key;
    cellKeys(rootCell, &at, 1, levels, &key);
    return key;
}

void cellKeys(const BoundingBox& rootCell, const Vec3* const* positions, std::size_t count,
              std::uint32_t levels, std::uint64_t* keys) {
#if defined(__SSE2__)
    // The three axes of a position in one register (the fourth lane compares 0 < 0, never
    // upper), and four positions at a time, so that their descents do not wait for each other.
    constexpr std::size_t kBatch = 4;
    const __m128 rootLo = _mm_setr_ps(rootCell.min.x, rootCell.min.y, rootCell.min.z, 0.0f);
    const __m128 rootHi = _mm_setr_ps(rootCell.max.x, rootCell.max.y, rootCell.max.z, 0.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    for (std::size_t first = 0; first < count; first += kBatch) {
        const std::size_t n = std::min(kBatch, count - first);
        __m128 p[kBatch], lo[kBatch], hi[kBatch];
        std::uint64_t key[kBatch] = {};
        for (std::size_t j = 0; j < kBatch; ++j) {
            const Vec3& at = *positions[first + (j < n ? j : 0)];
            p[j] = _mm_setr_ps(at.x, at.y, at.z, 0.0f);
            lo[j] = rootLo;
            hi[j] = rootHi;
        }
        for (std::uint32_t level = 0; level < levels; ++level) {
            for (std::size_t j = 0; j < kBatch; ++j) {
                const __m128 c = _mm_mul_ps(_mm_add_ps(lo[j], hi[j]), half);
                const __m128 up = _mm_cmplt_ps(c, p[j]);
                key[j] = key[j] << 3 | static_cast<std::uint64_t>(_mm_movemask_ps(up) & 7);
                lo[j] = _mm_or_ps(_mm_and_ps(up, c), _mm_andnot_ps(up, lo[j]));
                hi[j] = _mm_or_ps(_mm_and_ps(up, hi[j]), _mm_andnot_ps(up, c));
            }
        }
        std::copy_n(key, n, keys + first);
    }
#else
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3& p = *positions[i];
        float lo[3] = {rootCell.min.x, rootCell.min.y, rootCell.min.z};
        float hi[3] = {rootCell.max.x, rootCell.max.y, rootCell.max.z};
        const float at[3] = {p.x, p.y, p.z};
        std::uint64_t key = 0;
        for (std::uint32_t level = 0; level < levels; ++level) {
            std::uint64_t child = 0;
            for (int axis = 0; axis < 3; ++axis) {
                const float c = (lo[axis] + hi[axis]) * 0.5f;
                const bool up = c < at[axis];
                child |= std::uint64_t(up) << axis;
                (up ? lo[axis] : hi[axis]) = c;
            }
            key = key << 3 | child;
        }
        keys[i] = key;
    }
#endif
}

void buildOverCellKeys(OctreeNode& root, const SampleArena& arena, CellKeys keys,
                       std::uint32_t* order, std::uint32_t count, std::uint32_t maxDepth,
                       std::uint32_t leafCapacity) {
    KeyBuild build{arena, keys, order, maxDepth, leafCapacity, {}, 0, {}};
    build.source.resize(std::min(count, kLocalEntries));
    build.walk.resize(std::min(count, kLocalEntries));
    // As many levels as the leaves of an even cloud on surfaces reach (4^(levels - 1) cells
    // of 16 samples); a node deeper down makes its keys anew.
    std::uint32_t levels = 2;
    while (levels < maxDepth && (std::uint64_t(16) << (2 * (levels - 1))) < count)
        ++levels;
    levels = std::min({levels, maxDepth, kMostKeyLevels});
    makeKeys<true>(build, root.box, 0, count, levels);
    buildNode<true>(build, root, 0, 0, count, KeySpan{0, levels});
}

} // namespace qz
