#pragma once

#include "LoadedFile.h"
#include "PlyReader.h"

#include "writer/CloudEncoding.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qzpc {

// A cloud on its way to another file: the header it is written with, and its samples one
// record at a time, read where they lie (the loaded cloud, the PLY vertices): nothing is
// copied but the record being written. The header's point count and box are those of the
// samples as they stand; a conversion that leaves samples out sets the count again.
class CloudRecords {
public:
    virtual ~CloudRecords() = default;

    qz::FileHeaderFields& header() { return header_; }
    const qz::FileHeaderFields& header() const { return header_; }
    // The "values" count of the header's first "values" variable, or 0.
    std::uint32_t headerValueCount() const;

    virtual std::size_t count() const = 0;
    // The number of values of sample `i`.
    virtual std::size_t valueCount(std::size_t i) const = 0;
    // Sample `i` as a record; it points into this object and stays valid until the next call.
    virtual qz::FileRecord record(std::size_t i) = 0;

protected:
    qz::FileHeaderFields header_;
};

// The header and samples of a loaded file, field for field, ready to be written again: each
// sample with its own index and values (its size the number of its values), the header with
// the box and matrix as loaded, and the point count, point size and variable count derived from
// the samples and the variable list.
class LoadedFileRecords : public CloudRecords {
public:
    explicit LoadedFileRecords(LoadedFile file);

    std::size_t count() const override;
    std::size_t valueCount(std::size_t i) const override;
    qz::FileRecord record(std::size_t i) override;

private:
    LoadedFile file_;
    float position_[3] = {0, 0, 0};
    float normal_[3] = {0, 0, 0};
};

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
