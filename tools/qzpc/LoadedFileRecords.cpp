/*
 * Presents a loaded cloud as a header and a series of records for writing. The constructor takes
 * over the LoadedFile and copies its header into header_, deriving the counts; record then
 * describes one sample at a time through buffers held by the object. The file's cloud must not be
 * null, as count, which the constructor calls too, dereferences it.
 */
#include "LoadedFileRecords.h"

#include "SampleAccess.h"

#include "cloud/PointSample.h"
#include "io/FileFormat.h"

#include <utility>

namespace qzpc {

LoadedFileRecords::LoadedFileRecords(LoadedFile file) : file_(std::move(file)) {
    // Bound to the member, since the parameter has been moved from by now.
    const qz::PointCloudHeader& h = file_.header;
    qz::FileHeaderFields& out = header_;
    out.version = h.version;
    out.description = std::string(qz::fieldText(h.description));
    out.type = std::string(qz::fieldText(h.type));
    out.typeId = h.typeId;
    out.compression = h.compression;
    const qz::Vec3 corners[2] = {h.boundingBoxMinCorner, h.boundingBoxMaxCorner};
    float* boxes[2] = {out.boxMin, out.boxMax};
    for (int c = 0; c < 2; ++c) {
        boxes[c][0] = corners[c].x;
        boxes[c][1] = corners[c].y;
        boxes[c][2] = corners[c].z;
    }
    for (int i = 0; i < 16; ++i)
        out.matrix[i] = h.objectToWorldMatrix[i];
    for (const qz::VariableDefinition& v : h.variableDefinitions)
        out.variables.push_back(
            {std::string(qz::fieldText(v.variableName)), v.dataTypeSize, v.dataTypeCount});
    // Taken from the samples, not from h, whose count may differ from what was loaded.
    out.pointCount = static_cast<std::uint32_t>(count());
    // The record size as the header's 32-bit field holds it.
    out.pointSize =
        static_cast<std::uint32_t>(qz::format::floatArrayRecordSize(headerValueCount()));
    out.variableCount = static_cast<std::uint32_t>(out.variables.size());
}

std::size_t LoadedFileRecords::count() const { return file_.cloud->samples.size(); }

std::size_t LoadedFileRecords::valueCount(std::size_t i) const {
    return sampleAt(*file_.cloud, i).values.size();
}

qz::FileRecord LoadedFileRecords::record(std::size_t i) {
    const qz::FloatArrayPointSample& s = sampleAt(*file_.cloud, i);
    // position_ and normal_ are rewritten at each call, so a record must be used up before the
    // next is asked for; its values point into the sample held by file_.
    position_[0] = s.position.x;
    position_[1] = s.position.y;
    position_[2] = s.position.z;
    normal_[0] = s.normal.x;
    normal_[1] = s.normal.y;
    normal_[2] = s.normal.z;
    qz::FileRecord r;
    r.position = position_;
    r.index = s.index;
    r.normal = normal_;
    r.size = static_cast<std::uint32_t>(s.values.size());
    r.values = s.values.data();
    r.valueCount = s.values.size();
    return r;
}

} // namespace qzpc
