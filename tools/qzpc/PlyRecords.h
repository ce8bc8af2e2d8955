#pragma once

#include "CloudRecords.h"
#include "PlyReader.h"

#include <cstddef>
#include <string>
#include <vector>

namespace qzpc {

// A well-formed float-array cloud of the vertices of a PLY file: x, y, z the position, nx, ny,
// nz the normal (zero when the file has none), the properties `valueNames` the values (as
// floats), the vertex number the index, and the header's box the box of the positions. Throws
// Failure, naming `path`, for a property the vertices lack and for a normal of fewer than three
// properties.
class PlyRecords : public CloudRecords {
public:
    PlyRecords(PlyVertices vertices, const std::vector<std::string>& valueNames,
               const std::string& path);

    // Whether the vertices carry no normal property at all (nx, ny, nz).
    bool lacksNormals() const;

    std::size_t count() const override;
    std::size_t valueCount(std::size_t i) const override;
    qz::FileRecord record(std::size_t i) override;

private:
    PlyVertices vertices_;
    const PlyColumn* position_[3] = {nullptr, nullptr, nullptr};
    const PlyColumn* normal_[3] = {nullptr, nullptr, nullptr};
    bool hasNormals_ = false;
    std::vector<const PlyColumn*> values_;
    float positionOut_[3] = {0, 0, 0};
    float normalOut_[3] = {0, 0, 0};
    std::vector<float> valuesOut_;
};

} // namespace qzpc
