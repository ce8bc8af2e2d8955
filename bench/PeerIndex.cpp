/*
 * Reads a binary cloud file into flat arrays and answers the nearest and the filtered lookup over
 * them with a nanoflann kd-tree. The constructor only reads, build() makes the tree, and both
 * lookups need that tree, so build() must run before them. The lookups hand a gather to the tree,
 * which feeds it the points it finds, while the templates of PeerGathers.h prepare the gather and
 * finish the result.
 */
#include "PeerIndex.h"

#include "PeerGathers.h"

#include <nanoflann.hpp>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace qzbench {

namespace {

std::uint32_t u32At(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

struct PeerIndex::Tree {
    using Index =
        nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, PeerIndex>,
                                            PeerIndex, 3, std::uint32_t>;
    // The flag stops nanoflann from building inside its constructor, so that build() starts the
    // work itself. The index keeps a reference to the peer and reads positions through it, so
    // these must not change or move afterwards.
    explicit Tree(const PeerIndex& peer)
        : index(3, peer,
                nanoflann::KDTreeSingleIndexAdaptorParams(
                    10, nanoflann::KDTreeSingleIndexAdaptorFlags::SkipInitialBuildIndex)) {}
    Index index;
};

PeerIndex::PeerIndex(const std::string& path) {
    // A plain reading loop: the header, then one record after the other through stdio.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("peer: cannot open " + path);
    unsigned char header[176];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) {
        std::fclose(file);
        throw std::runtime_error("peer: short header in " + path);
    }
    const std::uint32_t count = u32At(header + 164);
    const std::uint32_t pointSize = u32At(header + 168);
    const std::uint32_t variables = u32At(header + 172);
    for (std::uint32_t v = 0; v < variables; ++v) {
        unsigned char definition[40];
        if (std::fread(definition, 1, sizeof definition, file) != sizeof definition) break;
        // The comparison includes the terminating zero, so a longer name that merely begins with
        // "values" does not match. The first match with a count other than zero wins.
        if (std::strncmp(reinterpret_cast<const char*>(definition), "values", 32) == 0 &&
            valueCount_ == 0)
            valueCount_ = u32At(definition + 36);
    }
    // A record is 32 bytes of fixed fields and 4 per value, so three values need a point size of
    // 44. This check also keeps the copies below inside the record.
    if (valueCount_ == 0 || pointSize != 32 + 4 * valueCount_) {
        std::fclose(file);
        throw std::runtime_error("peer: not a float-array cloud: " + path);
    }

    positions.resize(3 * std::size_t(count));
    normals.resize(3 * std::size_t(count));
    values.resize(std::size_t(valueCount_) * count);
    std::vector<unsigned char> record(pointSize);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (std::fread(record.data(), 1, pointSize, file) != pointSize) {
            std::fclose(file);
            throw std::runtime_error("peer: short record in " + path);
        }
        std::memcpy(&positions[3 * std::size_t(i)], record.data(), 12);
        std::memcpy(&normals[3 * std::size_t(i)], record.data() + 16, 12);
        std::memcpy(&values[std::size_t(valueCount_) * i], record.data() + 32, 4 * valueCount_);
    }
    std::fclose(file);
}

// Defaulted here because unique_ptr needs the complete Tree to delete it.
PeerIndex::~PeerIndex() = default;

void PeerIndex::build() {
    tree_ = std::make_unique<Tree>(*this);
    tree_->index.buildIndex();
}

bool PeerIndex::nearest(const float position[3], const float normal[3], float normalTolerance,
                        float maxDistance, float* result) const {
    return nearestWith(*this, normal, normalTolerance, maxDistance, result, [&](auto& gather) {
        // An eps of 0 keeps the search exact.
        tree_->index.findNeighbors(gather, position, nanoflann::SearchParams(32, 0.0f, false));
    });
}

void PeerIndex::filtered(const float position[3], const float normal[3], float normalTolerance,
                         float radius, float falloff, float* result) const {
    filteredWith(*this, normal, normalTolerance, radius, falloff, result, [&](auto& gather) {
        tree_->index.findNeighbors(gather, position, nanoflann::SearchParams(32, 0.0f, false));
    });
}

} // namespace qzbench
