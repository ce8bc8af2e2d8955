/*
 * Turns the columns of a set of vertices into records, made one at a time on request. The
 * constructor looks up each column once and keeps pointers to it, so that record() only reads
 * values and narrows them to float. A record points into arrays of this object that the next call
 * of record() overwrites, so it must be used or copied before then.
 */
#include "PlyRecords.h"

#include "CommandLine.h"

#include "spatial/BoundingBox.h"

#include <utility>

namespace qzpc {

PlyRecords::PlyRecords(PlyVertices vertices, const std::vector<std::string>& valueNames,
                       const std::string& path)
    : vertices_(std::move(vertices)) {
    // Steps: find the columns, make the header, take the box of the positions.
    auto column = [&](const std::string& name) {
        // Looked up in the member, not in the parameter, whose contents have been moved out; the
        // pointers stay good as long as vertices_ is left unchanged.
        const PlyColumn* c = vertices_.column(name);
        if (!c)
            throw Failure(path + ": the vertices have no property \"" + name +
                          "\" (they have: " + vertices_.joinedNames(", ") + ")");
        return c;
    };
    const char* const axes[3][2] = {{"x", "nx"}, {"y", "ny"}, {"z", "nz"}};
    for (int a = 0; a < 3; ++a)
        position_[a] = column(axes[a][0]);
    // Asked of vertices_ directly, because a missing normal is no failure yet, as it would be in
    // column().
    for (int a = 0; a < 3; ++a)
        normal_[a] = vertices_.column(axes[a][1]);
    hasNormals_ = normal_[0] && normal_[1] && normal_[2];
    if (!hasNormals_ && (normal_[0] || normal_[1] || normal_[2]))
        throw Failure(path + ": the vertices have some of nx, ny, nz but not all three");
    for (const std::string& name : valueNames)
        values_.push_back(column(name));
    valuesOut_.assign(values_.size(), 0.0f);

    header_ = qz::floatArrayHeader(static_cast<std::uint32_t>(values_.size()));
    header_.pointCount = static_cast<std::uint32_t>(count());

    // The header's box is the box of the positions as floats; zeros for no vertex.
    qz::BoundingBox box;
    for (std::size_t i = 0; i < count(); ++i)
        box.expand({static_cast<float>((*position_[0])[i]), static_cast<float>((*position_[1])[i]),
                    static_cast<float>((*position_[2])[i])});
    // Without a vertex the box was never expanded and its min lies above its max, so the header's
    // box is left as it was.
    if (box.min.x <= box.max.x) {
        const float min[3] = {box.min.x, box.min.y, box.min.z};
        const float max[3] = {box.max.x, box.max.y, box.max.z};
        for (int a = 0; a < 3; ++a) {
            header_.boxMin[a] = min[a];
            header_.boxMax[a] = max[a];
        }
    }
}

bool PlyRecords::lacksNormals() const { return !normal_[0] && !normal_[1] && !normal_[2]; }

std::size_t PlyRecords::count() const { return vertices_.count(); }

std::size_t PlyRecords::valueCount(std::size_t) const { return values_.size(); }

qz::FileRecord PlyRecords::record(std::size_t i) {
    for (int a = 0; a < 3; ++a) {
        positionOut_[a] = static_cast<float>((*position_[a])[i]);
        // When hasNormals_ is false all three pointers are null, since the constructor refuses one
        // or two of them.
        normalOut_[a] = hasNormals_ ? static_cast<float>((*normal_[a])[i]) : 0.0f;
    }
    // Wide types can lose digits here: an int32 of 16777217 becomes the float 16777216.
    for (std::size_t k = 0; k < values_.size(); ++k)
        valuesOut_[k] = static_cast<float>((*values_[k])[i]);
    qz::FileRecord r;
    r.position = positionOut_;
    r.index = static_cast<std::uint32_t>(i);
    r.normal = normalOut_;
    r.size = static_cast<std::uint32_t>(values_.size());
    // The constructor gave valuesOut_ its full size, so this address is the same for every record.
    r.values = valuesOut_.data();
    r.valueCount = values_.size();
    return r;
}

} // namespace qzpc
