#include "LookupCensus.h"

#include "Datasets.h"

#include "cloud/PointCloud.h"
#include "spatial/ChildReach.h"
#include "spatial/FilteredValueQuery.h"
#include "spatial/LevelGrid.h"
#include "spatial/NearestSampleQuery.h"
#include "spatial/Octree.h"
#include "spatial/SampleCodes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <vector>

namespace qzbench {

namespace {

struct Counts {
    double nodes = 0, samples = 0, within = 0, lines = 0;
};

// The walk of one lookup, noting every line it reads.
struct Walk {
    const qz::Vec3 q;
    std::vector<std::uintptr_t> lines;
    Counts counts;

    void touch(const void* at, std::size_t bytes) {
        const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(at) / 64;
        const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(at) + bytes - 1) / 64;
        for (std::uintptr_t l = first; l <= last; ++l)
            lines.push_back(l);
    }
    // The leaves in index order that the library's gathering enters with the fixed radius r, by
    // the same tests (cells beyond the sphere of r are left out while the tree allows it). A
    // child is read once its cell (made from the node's) is in reach.
    void gather(const qz::Octree& tree, const qz::OctreeNode& node, float r,
                std::vector<const qz::OctreeNode*>& leaves) {
        ++counts.nodes;
        if (!node.children) {
            leaves.push_back(&node);
            return;
        }
        const unsigned reached =
            qz::childrenToVisit(node.box, node.box.center(), q, r, tree.prunesByDistance());
        for (int i = 0; i < 8; ++i) {
            if (!(reached >> i & 1u)) continue;
            const qz::OctreeNode& child = node.children[i];
            touch(&child, sizeof child);
            if (child.children || !child.samples.empty()) gather(tree, child, r, leaves);
        }
    }
    // The leaves the library's gathering enters from the root: through the level grid where it
    // serves (the slots of the cells near q, then the nodes they name, each tested by its own
    // cell), otherwise down from the root.
    void gatherFromRoot(const qz::Octree& tree, float r,
                        std::vector<const qz::OctreeNode*>& leaves) {
        touch(&tree.root, sizeof tree.root);
        const qz::LevelGrid& grid = tree.levelGrid();
        std::uint32_t numbers[qz::LevelGrid::kMostCells];
        const std::size_t n =
            grid.empty() ? qz::LevelGrid::kMostCells + 1 : grid.cellsNear(q, r, numbers);
        if (n > qz::LevelGrid::kMostCells) {
            gather(tree, tree.root, r, leaves);
            return;
        }
        const qz::OctreeNode* last = nullptr;
        for (std::size_t i = 0; i < n; ++i) {
            touch(grid.slotAt(numbers[i]), sizeof(void*));
            const qz::OctreeNode* node = grid.nodeAt(numbers[i]);
            if (!node || node == last) continue;
            last = node;
            // A node of the grid's depth with children is named by them and not read.
            if (!node->children) touch(node, sizeof *node);
            if (qz::cellEntered(node->box, q, r, tree.prunesByDistance()))
                gather(tree, *node, r, leaves);
        }
    }
    // The samples of a leaf that a lookup measures with the squared radius r2, in list order:
    // those its codes leave in (the codes are read), or every sample of a leaf without codes.
    // Each measured sample is read.
    std::vector<const qz::FloatArrayPointSample*> measured(const qz::Octree& tree,
                                                           const qz::OctreeNode& leaf, float r2) {
        std::vector<const qz::FloatArrayPointSample*> out;
        const qz::LeafSamples& samples = leaf.samples;
        const std::uint16_t* codes = tree.codesOf(samples);
        const std::uint64_t maybe =
            codes ? qz::codesWithin(codes, samples.size(), leaf.box, q, r2) : ~std::uint64_t(0);
        if (codes && samples.size()) touch(codes, samples.size() * sizeof *codes);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (codes && !(maybe >> i & 1u)) continue;
            const auto& s = static_cast<const qz::FloatArrayPointSample&>(*samples[i]);
            touch(&s.position, sizeof s.position);
            touch(&s.normal, sizeof s.normal);
            out.push_back(&s);
        }
        return out;
    }
    void finish() {
        std::sort(lines.begin(), lines.end());
        counts.lines = double(std::unique(lines.begin(), lines.end()) - lines.begin());
    }
};

// The nearest lookup reads what its codes leave in for the starting radius, of every leaf in
// reach of it, then takes the leaves in order with the radius as it stands.
Counts nearest(const qz::Octree& tree, const Query& query, float maxDistance, const void*& best) {
    Walk walk{{query.position[0], query.position[1], query.position[2]}, {}, {}};
    const qz::Vec3 n{query.normal[0], query.normal[1], query.normal[2]};
    qz::NearestSampleQuery state(&walk.q, &n, kNormalTolerance);
    float r = maxDistance;
    std::vector<const qz::OctreeNode*> leaves;
    walk.gatherFromRoot(tree, r, leaves);
    std::vector<std::vector<const qz::FloatArrayPointSample*>> candidates;
    for (const qz::OctreeNode* leaf : leaves)
        candidates.push_back(walk.measured(tree, *leaf, r * r));
    for (std::size_t k = 0; k < leaves.size(); ++k) {
        if (leaves[k] != &tree.root && !qz::cellReached(leaves[k]->box, walk.q, r)) continue;
        float r2 = r * r;
        for (const qz::FloatArrayPointSample* s : candidates[k]) {
            ++walk.counts.samples;
            const float d2 = qz::squaredDistance(walk.q, s->position);
            if (!(d2 < r2)) continue;
            ++walk.counts.within;
            if (state.consider(*s, d2)) {
                r2 = d2;
                r = std::sqrt(d2);
            }
        }
    }
    // The best sample's values are read once, when they are copied out.
    if (state.bestSample) walk.touch(state.bestSample->values.data(), 12);
    best = state.bestSample;
    walk.finish();
    return walk.counts;
}

Counts filtered(const qz::Octree& tree, const Query& query, float radius, float* result) {
    Walk walk{{query.position[0], query.position[1], query.position[2]}, {}, {}};
    const qz::Vec3 n{query.normal[0], query.normal[1], query.normal[2]};
    std::fill_n(result, 3, 0.0f);
    qz::FilteredValueQuery state(&walk.q, &n, kNormalTolerance, radius, kFalloff, 3, result);
    const float r = radius, r2 = r * r;
    std::vector<const qz::OctreeNode*> leaves;
    walk.gatherFromRoot(tree, r, leaves);
    for (const qz::OctreeNode* leaf : leaves)
        for (const qz::FloatArrayPointSample* s : walk.measured(tree, *leaf, r2)) {
            ++walk.counts.samples;
            const float d2 = qz::squaredDistance(walk.q, s->position);
            if (!(d2 < r2)) continue;
            ++walk.counts.within;
            const float before = state.weightSum;
            state.accumulate(*s, d2);
            if (state.weightSum != before) walk.touch(s->values.data(), 12);
        }
    state.finish();
    walk.finish();
    return walk.counts;
}

void print(const char* kind, const LookupTouches& t, long count) {
    std::fprintf(reportStream(),
                 "%s: per lookup %.1f nodes, %.1f samples visited, %.1f within the radius, %.1f "
                 "cache lines (%ld of %ld answers as the library's)\n",
                 kind, t.nodes, t.samples, t.within, t.lines, t.agree, count);
}

} // namespace

CloudTouches touchesOf(QZCloud* handle, const std::vector<Query>& queries, const LookupRadii& radii,
                       long count) {
    const auto& cloud = *reinterpret_cast<qz::FloatArrayPointCloud*>(handle);
    CloudTouches sums;
    for (long i = 0; i < count; ++i) {
        const Query& q = queries[std::size_t(i) % queries.size()];
        const QZVec3 p{q.position[0], q.position[1], q.position[2]};
        const QZVec3 n{q.normal[0], q.normal[1], q.normal[2]};

        const void* best = nullptr;
        const Counts a = nearest(*cloud.octree, q, radii.maxDistance, best);
        float mine[3] = {-1, -1, -1}, theirs[3] = {-1, -1, -1};
        if (best)
            std::memcpy(mine, static_cast<const qz::FloatArrayPointSample*>(best)->values.data(),
                        12);
        const bool found =
            QZGetNearestPointValue(handle, &p, &n, kNormalTolerance, radii.maxDistance, theirs);
        const bool nearestAgrees = found == (best != nullptr) && std::memcmp(mine, theirs, 12) == 0;

        const Counts b = filtered(*cloud.octree, q, radii.radius, mine);
        QZGetFilteredPointValue(handle, &p, &n, kNormalTolerance, radii.radius, kFalloff, theirs);
        const bool filteredAgrees = std::memcmp(mine, theirs, 12) == 0;

        for (auto [sum, one, agrees] :
             {std::tuple<LookupTouches*, const Counts*, bool>{&sums.nearest, &a, nearestAgrees},
              {&sums.filtered, &b, filteredAgrees}}) {
            sum->nodes += one->nodes / double(count);
            sum->samples += one->samples / double(count);
            sum->within += one->within / double(count);
            sum->lines += one->lines / double(count);
            sum->agree += agrees ? 1 : 0;
        }
    }
    return sums;
}

int census(const std::string& path, long count) {
    QZCloud* handle = QZCreateCloud(path.c_str());
    if (!handle || QZGetPointValueSize(handle) != 3) return 1;
    const std::uint32_t size =
        std::uint32_t(reinterpret_cast<qz::FloatArrayPointCloud*>(handle)->samples.size());
    const CloudTouches t = touchesOf(handle, Scene::queries(kQueryCount, size, 0x5eedu + size),
                                     lookupRadii(size), count);
    print("nearest", t.nearest, count);
    print("filtered", t.filtered, count);
    QZDestroyCloud(handle);
    return t.nearest.agree == count && t.filtered.agree == count ? 0 : 1;
}

} // namespace qzbench
