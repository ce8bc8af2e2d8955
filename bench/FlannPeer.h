#pragma once

#include <memory>

namespace qzbench {

class PeerIndex;

// The second peer: a FLANN kd-tree (KDTreeSingleIndex, leaves of 10, exact search) over the
// points that the nanoflann peer read, answering both lookups as that peer does. It is asked in
// one of two ways: through FLANN's radius search, as a host calls it (the points within the
// radius, then the gathering over them), or with a result set of its own that gathers as the
// kd-tree finds the points, the nearest lookup's bound shrinking as it goes (as the nanoflann
// peer is asked).
class FlannPeer {
public:
    enum class Asked { RadiusSearch, ResultSet };

    // Builds the index over `data`'s positions; `data` must outlive it.
    explicit FlannPeer(const PeerIndex& data);
    ~FlannPeer();
    FlannPeer(const FlannPeer&) = delete;
    FlannPeer& operator=(const FlannPeer&) = delete;

    bool nearest(const float position[3], const float normal[3], float normalTolerance,
                 float maxDistance, float* result, Asked asked) const;
    void filtered(const float position[3], const float normal[3], float normalTolerance,
                  float radius, float falloff, float* result, Asked asked) const;

private:
    struct Tree;
    const PeerIndex& data_;
    std::unique_ptr<Tree> tree_;
};

} // namespace qzbench
