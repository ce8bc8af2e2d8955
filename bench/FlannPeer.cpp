/*
 * Answers the nearest and the filtered lookup by letting FLANN find the points and a gather,
 * supplied by nearestWith or filteredWith, take them in. Both lookups pass a callback that leads
 * to Tree::search, where the asked way decides whether the gather gets points during FLANN's
 * descent or after a finished radius search. The tree is built once, in the constructor, and only
 * searched afterwards.
 */
#include "FlannPeer.h"

#include "PeerGathers.h"
#include "PeerIndex.h"

#include <flann/algorithms/dist.h>
#include <flann/algorithms/kdtree_single_index.h>
#include <flann/util/matrix.h>
#include <flann/util/result_set.h>

#include <vector>

namespace qzbench {

namespace {

// FLANN's result sets are virtual; this one hands its points to a gather.
template <class Gather> class GatherResults : public flann::ResultSet<float> {
public:
    explicit GatherResults(Gather& gather) : gather_(gather) {}
    bool full() const override { return gather_.full(); }
    void addPoint(float d2, size_t index) override {
        gather_.addPoint(d2, static_cast<std::uint32_t>(index));
    }
    float worstDist() const override { return gather_.worstDist(); }

private:
    Gather& gather_;
};

} // namespace

struct FlannPeer::Tree {
    // The matrix wraps the positions, three packed floats a row, without owning them. It is
    // declared before the index, which is constructed from it.
    explicit Tree(const PeerIndex& data)
        : points(const_cast<float*>(data.positions.data()), data.size(), 3),
          index(points, flann::KDTreeSingleIndexParams(10)) {
        index.buildIndex();
    }
    flann::Matrix<float> points;
    flann::KDTreeSingleIndex<flann::L2_Simple<float>> index;
    // Exact: no limit on the leaves checked, no approximation, the points in the tree's order.
    flann::SearchParams exact{flann::FLANN_CHECKS_UNLIMITED, 0.0f, false};

    // Feeds `gather` the points within its bound, the one way or the other.
    template <class Gather> void search(Gather& gather, const float* position, Asked asked) const {
        if (asked == Asked::ResultSet) {
            GatherResults<Gather> results(gather);
            index.findNeighbors(results, position, exact);
            return;
        }
        const flann::Matrix<float> query(const_cast<float*>(position), 1, 3);
        std::vector<std::vector<size_t>> indices;
        std::vector<std::vector<float>> dists;
        // L2_Simple yields squared distances, so the radius is squared too: a reach of 0.5 is
        // passed as 0.25. The bound is read once, before any point is added, so a gather that
        // tightens it does not shorten this search.
        index.radiusSearch(query, indices, dists, gather.worstDist(), exact);
        for (std::size_t k = 0; k < indices[0].size(); ++k)
            gather.addPoint(dists[0][k], static_cast<std::uint32_t>(indices[0][k]));
    }
};

FlannPeer::FlannPeer(const PeerIndex& data) : data_(data), tree_(std::make_unique<Tree>(data)) {}

// Defined here, where Tree is complete, because unique_ptr has to delete it.
FlannPeer::~FlannPeer() = default;

bool FlannPeer::nearest(const float position[3], const float normal[3], float normalTolerance,
                        float maxDistance, float* result, Asked asked) const {
    return nearestWith(data_, normal, normalTolerance, maxDistance, result,
                       [&](auto& gather) { tree_->search(gather, position, asked); });
}

void FlannPeer::filtered(const float position[3], const float normal[3], float normalTolerance,
                         float radius, float falloff, float* result, Asked asked) const {
    filteredWith(data_, normal, normalTolerance, radius, falloff, result,
                 [&](auto& gather) { tree_->search(gather, position, asked); });
}

} // namespace qzbench
