#include "spatial/OctreeKeyBuild.h"

#include "cloud/PointSample.h"
#include "cloud/SampleCycles.h"
#include "cloud/SampleSlabs.h"
#include "spatial/Octree.h"
#include "spatial/OctreeLevels.h"
#include "support/ShortSort.h"

#include <algorithm>
#include <memory>
#include <vector>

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
    if (kMoving) prefetchSampleForMove(build.arena.slot(k));
#else
    (void)build;
    (void)k;
#endif
}

// The keys of the entries [offset, offset + count), made anew for the `levels` levels below
// `cell`.
template <bool kMoving>
void makeKeys(KeyBuild& build, const BoundingBox& cell, std::uint32_t offset, std::uint32_t count,
              std::uint32_t levels, bool* outside = nullptr) {
    constexpr std::uint32_t kBatch = 256;
    const Vec3* positions[kBatch];
    std::uint64_t keys[kBatch];
    for (std::uint32_t first = 0; first < count; first += kBatch) {
        const std::uint32_t n = std::min(kBatch, count - first);
        for (std::uint32_t j = 0; j < n; ++j)
            positions[j] = &positionOf<kMoving>(build, offset + first + j);
        cellKeys(cell, positions, n, levels, keys, outside);
        for (std::uint32_t j = 0; j < n; ++j)
            build.keys.set(offset + first + j, keys[j]);
    }
}

// Room for a leaf's `count` entries of scratch: on the stack for a leaf of the usual size, on the
// heap for a larger one (a leaf at the depth limit holds any number).
template <class T> class LeafScratch {
public:
    explicit LeafScratch(std::uint32_t count) {
        if (count > kOnStack) onHeap_.resize(count);
    }
    T* data() { return onHeap_.empty() ? onStack_ : onHeap_.data(); }

private:
    static constexpr std::uint32_t kOnStack = 64;
    T onStack_[kOnStack];
    std::vector<T> onHeap_;
};

// The entries [offset, offset + count) put into arrival order (by list position), each moved at
// most once along the cycles of that reordering.
template <bool kMoving>
void sortByListPosition(KeyBuild& build, std::uint32_t offset, std::uint32_t count) {
    LeafScratch<std::uint32_t> scratch(count);
    std::uint32_t* from = scratch.data();
    // from[j]: which of the entries comes j-th in arrival order.
    const std::uint32_t* order = build.order + offset;
    for (std::uint32_t j = 0; j < count; ++j)
        from[j] = j;
    sortShortRun(from, count,
                 [order](std::uint32_t a, std::uint32_t b) { return order[a] < order[b]; });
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
    LeafScratch<std::uint64_t> scratch(count);
    std::uint64_t* packed = scratch.data();
    std::uint32_t* order = build.order + offset;
    std::uint32_t* source = build.source.data() + (offset - build.sourceBase);
    for (std::uint32_t j = 0; j < count; ++j)
        packed[j] = std::uint64_t(order[j]) << 32 | source[j];
    sortShortRun(packed, count, [](std::uint64_t a, std::uint64_t b) { return a < b; });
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
    LeafScratch<PointSample*> scratch(count);
    PointSample** places = scratch.data();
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
    auto digit = [&](std::uint64_t key) {
        return static_cast<std::uint32_t>((key >> shift) & mask);
    };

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

// The steps of the level loop over entries whose keys name the cells of `span`.
template <bool kMoving> struct LevelSteps {
    KeyBuild& build;
    KeySpan span;

    bool staysLeaf(std::uint32_t count, std::uint32_t depth) const {
        return qz::staysLeaf(build, count, depth);
    }
    void leaf(OctreeNode& child, std::uint32_t offset, std::uint32_t count) {
        buildLeaf<kMoving>(build, child, offset, count);
    }
    void node(OctreeNode& child, std::uint32_t depth, std::uint32_t offset, std::uint32_t count) {
        buildNode<kMoving>(build, child, depth, offset, count, span);
    }
};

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
    // Slot offset + j takes the sample of slot source[j], along the cycles.
    const std::size_t steps = writeCycleWalk(source, count, offset, build.walk.data());
    moveAlongWalk(
        build.walk.data(), steps, [&](std::uint32_t j) { return build.arena.slot(offset + j); },
        [](std::uint32_t) {});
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
    const std::uint32_t levels =
        std::min({wanted, build.maxDepth - depth, span.base + span.levels - depth});
    // The digit of the levels below this node: the cells of depth + 1 to depth + levels.
    const std::uint32_t shift = 3 * (span.base + span.levels - depth - levels);
    std::uint32_t starts[513];
    sortByDigit<kMoving>(build, offset, count, shift, 1u << (3 * levels), starts);
    LevelSteps<kMoving> steps{build, span};
    buildLevels(steps, node, depth, levels, offset, starts, 0, 1u << (3 * levels));
}

} // namespace

bool buildOverCellKeys(OctreeNode& root, const SampleArena& arena, CellKeys keys,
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
    bool outside = false;
    makeKeys<true>(build, root.box, 0, count, levels, &outside);
    buildNode<true>(build, root, 0, 0, count, KeySpan{0, levels});
    return !outside;
}

} // namespace qz
