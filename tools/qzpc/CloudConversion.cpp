/*
 * Builds a writable cloud in memory from one of two sources. A loaded file is copied field for
 * field, so its header and samples keep their values even where they disagree. PLY vertices
 * instead get a fresh float-array header, with samples numbered in vertex order and a box computed
 * from their positions; their columns are all resolved before the first sample is made, so a
 * missing property fails early.
 */
#include "CloudConversion.h"

#include "CommandLine.h"

#include "cloud/PointSample.h"
#include "spatial/BoundingBox.h"

namespace qzpc {

// Needs a file whose load produced a cloud, since the samples are read through file.cloud. The
// text fields go through fieldText and become strings of their own.
qzwrite::Cloud cloudOfLoadedFile(const LoadedFile& file) {
    const qz::PointCloudHeader& h = file.header;
    qzwrite::Cloud cloud;
    qzwrite::Header& out = cloud.header;
    out.version = h.version;
    out.description = std::string(qz::fieldText(h.description));
    out.type = std::string(qz::fieldText(h.type));
    out.typeId = h.typeId;
    out.compression = h.compression;
    // Both arrays list the minimum first; the loop pairs them by index, so their order has to
    // agree.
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

    for (const qz::PointSample* base : file.cloud->samples) {
        // The cast is unchecked and relies on each loaded sample being a FloatArrayPointSample.
        const auto& s = static_cast<const qz::FloatArrayPointSample&>(*base);
        qzwrite::Sample sample;
        sample.position[0] = s.position.x;
        sample.position[1] = s.position.y;
        sample.position[2] = s.position.z;
        sample.index = s.index;
        sample.normal[0] = s.normal.x;
        sample.normal[1] = s.normal.y;
        sample.normal[2] = s.normal.z;
        sample.values = s.values;
        cloud.samples.push_back(std::move(sample));
    }
    return cloud;
}

qzwrite::Cloud cloudOfPly(const PlyVertices& vertices, const std::vector<std::string>& valueNames,
                          const std::string& path) {
    // For required properties: a name that is not there throws Failure with the list of those that
    // are, so the pointer it returns is never null.
    auto column = [&](const std::string& name) {
        const PlyColumn* c = vertices.column(name);
        if (!c) {
            std::string known;
            for (const std::string& n : vertices.names())
                known += (known.empty() ? "" : ", ") + n;
            throw Failure(path + ": the vertices have no property \"" + name +
                          "\" (they have: " + known + ")");
        }
        return c;
    };
    const PlyColumn* position[3] = {column("x"), column("y"), column("z")};
    // Looked up directly and not through the lambda, because normals are optional and null is a
    // valid answer here.
    const PlyColumn* normal[3] = {vertices.column("nx"), vertices.column("ny"),
                                  vertices.column("nz")};
    const bool hasNormals = normal[0] && normal[1] && normal[2];
    // Some but not all components is an error; with none, each sample gets a zero normal.
    if (!hasNormals && (normal[0] || normal[1] || normal[2]))
        throw Failure(path + ": the vertices have some of nx, ny, nz but not all three");
    std::vector<const PlyColumn*> values;
    // The order of valueNames becomes the order of the values in each sample.
    for (const std::string& name : valueNames)
        values.push_back(column(name));

    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(static_cast<std::uint32_t>(values.size()));
    cloud.samples.reserve(vertices.count());
    qz::BoundingBox box;
    for (std::size_t i = 0; i < vertices.count(); ++i) {
        qzwrite::Sample s;
        for (int a = 0; a < 3; ++a) {
            s.position[a] = static_cast<float>((*position[a])[i]);
            s.normal[a] = hasNormals ? static_cast<float>((*normal[a])[i]) : 0.0f;
        }
        s.index = static_cast<std::uint32_t>(i);
        for (const PlyColumn* v : values)
            s.values.push_back(static_cast<float>((*v)[i]));

        box.expand({s.position[0], s.position[1], s.position[2]});
        cloud.samples.push_back(std::move(s));
    }

    // The header's box is the box of the positions; zeros for no vertex.
    if (box.min.x <= box.max.x) {
        const float min[3] = {box.min.x, box.min.y, box.min.z};
        const float max[3] = {box.max.x, box.max.y, box.max.z};
        for (int a = 0; a < 3; ++a) {
            cloud.header.boxMin[a] = min[a];
            cloud.header.boxMax[a] = max[a];
        }
    }
    return cloud;
}

} // namespace qzpc
