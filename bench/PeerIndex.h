#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qzbench {

// The peer: the same samples read from the same file with a plain reading loop, indexed by a
// nanoflann kd-tree (leaves of 10, no copy of the points), answering both lookups.
class PeerIndex {
public:
    // Reads the binary cloud file; throws on a file it cannot read.
    explicit PeerIndex(const std::string& path);
    ~PeerIndex();
    PeerIndex(const PeerIndex&) = delete;
    PeerIndex& operator=(const PeerIndex&) = delete;

    // Builds the kd-tree over the samples read.
    void build();

    // The best t + d2 strictly within maxDistance whose normal term is below the tolerance.
    bool nearest(const float position[3], const float normal[3], float normalTolerance,
                 float maxDistance, float* result) const;
    // The same gathering as the library's filtered lookup: strict radius test, normal test,
    // weights 1 - sqrt(d2 / r2) / falloff, one reciprocal for the average. Samples are summed in
    // the kd-tree's order.
    void filtered(const float position[3], const float normal[3], float normalTolerance,
                  float radius, float falloff, float* result) const;

    std::size_t size() const { return positions.size() / 3; }
    std::uint32_t valueCount() const { return valueCount_; }

    // The dataset interface of nanoflann.
    std::size_t kdtree_get_point_count() const { return size(); }
    float kdtree_get_pt(std::size_t i, std::size_t dim) const { return positions[3 * i + dim]; }
    template <class Box> bool kdtree_get_bbox(Box&) const { return false; }

    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> values;

private:
    struct Tree;
    std::unique_ptr<Tree> tree_;
    std::uint32_t valueCount_ = 0;
};

} // namespace qzbench
