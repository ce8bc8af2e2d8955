// qzpc convert over random clouds and PLY files (seeded), many of them larger than the writer's
// buffer of 1 MiB and some with records larger than it: what convert writes is the input sample
// for sample. A binary or XML cloud converts to exactly the bytes the tools' writer encodes of
// the same cloud in the other encoding; PLY vertices load back as their properties made floats,
// numbered in file order, under a header whose box is that of the positions.
#include "RunTool.h"
#include "common/Lcg.h"
#include "common/TestDirectory.h"
#include "writer/CloudFileWriter.h"

#include "cloud/CloudLoading.h"
#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "io/PointCloudHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using qztest::readWholeFile;
using qztest::runQzpc;

std::uint32_t bitsOf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Any float an XML file carries: plain numbers, any bit pattern but NaN, infinities.
float randomFloat(qztest::Lcg& rng) {
    for (;;) {
        const std::uint32_t pick = rng.next() % 6;
        float f;
        if (pick < 3) {
            f = rng.range(-1000.0f, 1000.0f);
        } else if (pick < 5) {
            const std::uint32_t bits = rng.next();
            std::memcpy(&f, &bits, 4);
        } else {
            f = (rng.next() & 1) ? std::numeric_limits<float>::infinity()
                                 : -std::numeric_limits<float>::infinity();
        }
        if (!std::isnan(f)) return f;
    }
}

// A well-formed float-array cloud with every header field the loader keeps away from its
// default and indices of any value.
qzwrite::Cloud randomCloud(qztest::Lcg& rng, std::uint32_t valueCount, std::size_t samples) {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(valueCount);
    qzwrite::Header& h = cloud.header;
    h.compression = rng.next() % 4;
    for (int a = 0; a < 3; ++a) {
        h.boxMin[a] = rng.range(-10.0f, 0.0f);
        h.boxMax[a] = rng.range(0.0f, 10.0f);
    }
    for (float& m : h.matrix)
        m = rng.range(-2.0f, 2.0f);
    cloud.samples.resize(samples);
    for (qzwrite::Sample& s : cloud.samples) {
        for (int a = 0; a < 3; ++a) {
            s.position[a] = rng.range(-10.0f, 10.0f);
            s.normal[a] = randomFloat(rng);
        }
        s.index = rng.next();
        s.values.resize(valueCount);
        for (float& v : s.values)
            v = randomFloat(rng);
    }
    return cloud;
}

void expectConverted(const std::string& in, const std::string& out, std::size_t samples,
                     std::uint32_t values) {
    const qztest::RunResult r = runQzpc({"convert", in, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const bool xml = out.size() > 4 && out.compare(out.size() - 4, 4, ".xml") == 0;
    EXPECT_EQ(r.out, "wrote " + std::to_string(samples) + (samples == 1 ? " sample" : " samples") +
                         " of " + std::to_string(values) + (values == 1 ? " value" : " values") +
                         " to " + out + (xml ? " (XML)\n" : " (binary)\n"));
}

TEST(QzpcConvertProperty, RandomCloudsConvertToTheBytesOfTheOtherEncoding) {
    qztest::TestDirectory dir;
    struct Case {
        std::uint32_t valueCount;
        std::size_t samples;
    };
    // Binary records of 36, 44 and 100 bytes and XML records of about 300 to 900, so that both
    // encodings cross the buffer's end inside a record.
    qztest::Lcg rng(20250214u);
    std::vector<Case> cases = {{1, 0}, {3, 1}, {17, 11000}, {3, 26000}, {1, 2000}};
    for (int i = 0; i < 6; ++i)
        cases.push_back({std::uint32_t(1 + rng.next() % 20), std::size_t(rng.next() % 300)});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.valueCount) + " values, " + std::to_string(c.samples) +
                     " samples");
        const qzwrite::Cloud cloud = randomCloud(rng, c.valueCount, c.samples);
        const std::vector<std::uint8_t> bytes = qzwrite::encodeBinary(cloud);
        const std::string binary(bytes.begin(), bytes.end());
        const std::string xml = qzwrite::encodeXml(cloud);
        qzwrite::writeFile(dir.file("in.qzpc"), binary);
        qzwrite::writeFile(dir.file("in.xml"), xml);

        expectConverted(dir.file("in.qzpc"), dir.file("out.xml"), c.samples, c.valueCount);
        EXPECT_TRUE(readWholeFile(dir.file("out.xml")) == xml);
        expectConverted(dir.file("in.xml"), dir.file("out.qzpc"), c.samples, c.valueCount);
        EXPECT_TRUE(readWholeFile(dir.file("out.qzpc")) == binary);
    }

    // Records larger than the whole buffer (a binary file only: the XML reader takes at most
    // 1024 values).
    const qzwrite::Cloud wide = randomCloud(rng, 300000, 3);
    qzwrite::writeCloud(dir.file("wide.qzpc"), wide);
    expectConverted(dir.file("wide.qzpc"), dir.file("wide-out.qzpc"), 3, 300000);
    EXPECT_TRUE(readWholeFile(dir.file("wide-out.qzpc")) == readWholeFile(dir.file("wide.qzpc")));
}

// PLY files: columns of every scalar type, in either format, with or without normals, with
// other properties and a face element around them.
enum class PlyKind : int { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };
const char* const kPlyTypeNames[] = {"char", "uchar", "short", "ushort",
                                     "int",  "uint",  "float", "double"};

// One property of a generated PLY file: its name, its type and the value of every vertex.
struct PlyColumn {
    std::string name;
    PlyKind kind;
    std::vector<double> values; // each exact in its type
};

double randomOfKind(qztest::Lcg& rng, PlyKind kind) {
    const std::uint32_t r = rng.next();
    switch (kind) {
    case PlyKind::Int8:
        return double(std::int8_t(r));
    case PlyKind::UInt8:
        return double(std::uint8_t(r));
    case PlyKind::Int16:
        return double(std::int16_t(r));
    case PlyKind::UInt16:
        return double(std::uint16_t(r));
    case PlyKind::Int32:
        return double(std::int32_t(r));
    case PlyKind::UInt32:
        return double(r);
    case PlyKind::Float32:
        return double(rng.range(-500.0f, 500.0f));
    case PlyKind::Float64:
        return double(rng.range(-500.0f, 500.0f)) + double(r) * 1e-12;
    }
    return 0;
}

// A value as the little-endian bytes of type T.
template <typename T> void appendAs(std::string& out, double v) {
    const T x = T(v);
    char bytes[sizeof x];
    std::memcpy(bytes, &x, sizeof x);
    out.append(bytes, sizeof x);
}

void appendBinary(std::string& out, PlyKind kind, double v) {
    switch (kind) {
    case PlyKind::Int8:
        return appendAs<std::int8_t>(out, v);
    case PlyKind::UInt8:
        return appendAs<std::uint8_t>(out, v);
    case PlyKind::Int16:
        return appendAs<std::int16_t>(out, v);
    case PlyKind::UInt16:
        return appendAs<std::uint16_t>(out, v);
    case PlyKind::Int32:
        return appendAs<std::int32_t>(out, v);
    case PlyKind::UInt32:
        return appendAs<std::uint32_t>(out, v);
    case PlyKind::Float32:
        return appendAs<float>(out, v);
    case PlyKind::Float64:
        return appendAs<double>(out, v);
    }
}

std::string asciiText(PlyKind kind, double v) {
    char text[40];
    if (kind == PlyKind::Float32 || kind == PlyKind::Float64)
        std::snprintf(text, sizeof text, "%.17g", v);
    else
        std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

// The file, with a face element before or after the vertices and a list property among them.
std::string plyFile(const std::vector<PlyColumn>& columns, std::size_t count, bool binary,
                    bool facesFirst) {
    std::string header = std::string("ply\nformat ") + (binary ? "binary_little_endian" : "ascii") +
                         " 1.0\ncomment random\n";
    const std::string faces = "element face 1\nproperty list uchar int vertex_indices\n";
    if (facesFirst) header += faces;
    header += "element vertex " + std::to_string(count) + "\n";
    for (std::size_t k = 0; k < columns.size(); ++k) {
        header += std::string("property ") + kPlyTypeNames[int(columns[k].kind)] + " " +
                  columns[k].name + "\n";
        if (k == 1) header += "property list uchar float extra\n";
    }
    if (!facesFirst) header += faces;
    header += "end_header\n";
    std::string faceBody;
    if (binary) {
        faceBody = std::string(1, char(3));
        for (std::int32_t v : {0, 1, 2})
            faceBody.append(reinterpret_cast<const char*>(&v), 4);
    } else {
        faceBody = "3 0 1 2\n";
    }
    std::string body;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (binary)
                appendBinary(body, columns[k].kind, columns[k].values[i]);
            else
                body += asciiText(columns[k].kind, columns[k].values[i]) + " ";
            if (k == 1) {
                const float extra[2] = {1.5f, -2.0f};
                if (binary) {
                    body += char(2);
                    body.append(reinterpret_cast<const char*>(extra), sizeof extra);
                } else {
                    body += "2 1.5 -2 ";
                }
            }
        }
        if (!binary) body.back() = '\n';
    }
    return header + (facesFirst ? faceBody + body : body + faceBody);
}

std::unique_ptr<qz::FloatArrayPointCloud> load(const std::string& path) {
    testing::internal::CaptureStdout();
    std::unique_ptr<qz::FloatArrayPointCloud> cloud = qz::loadCloud(path.c_str());
    testing::internal::GetCapturedStdout();
    return cloud;
}

TEST(QzpcConvertProperty, PlyVerticesLoadBackAsTheirPropertiesMadeFloats) {
    qztest::TestDirectory dir;
    qztest::Lcg rng(7151u);
    // Vertex counts that leave the output inside the buffer and that cross its end (binary
    // records of 44 bytes: 23 831 fill it).
    const std::size_t counts[] = {0, 1, 57, 30000, 4000, 311};
    for (int round = 0; round < 6; ++round) {
        const std::size_t count = counts[round];
        const bool binary = round % 2 == 0;
        const bool normals = round % 3 != 1;
        // The properties, in a random order of types; some are no part of the cloud.
        std::vector<PlyColumn> columns;
        std::vector<std::string> names = {"x", "y", "z", "red", "weight", "unused", "v"};
        if (normals) names.insert(names.end(), {"nx", "ny", "nz"});
        for (std::size_t k = names.size(); k > 1; --k)
            std::swap(names[k - 1], names[rng.next() % k]);
        for (const std::string& name : names) {
            PlyColumn c{name, PlyKind(rng.next() % 8), {}};
            for (std::size_t i = 0; i < count; ++i)
                c.values.push_back(randomOfKind(rng, c.kind));
            columns.push_back(c);
        }
        auto columnOf = [&](const std::string& name) -> const PlyColumn& {
            return *std::find_if(columns.begin(), columns.end(),
                                 [&](const PlyColumn& c) { return c.name == name; });
        };
        const std::vector<std::string> valueNames = {"weight", "v", "red"};
        const std::string ply = dir.file("in" + std::to_string(round) + ".ply");
        qzwrite::writeFile(ply, plyFile(columns, count, binary, round % 4 == 0));

        for (const char* outName : {"out.qzpc", "out.xml"}) {
            SCOPED_TRACE(std::string(binary ? "binary" : "ASCII") + " PLY of " +
                         std::to_string(count) + " vertices to " + outName);
            const std::string out = dir.file(outName);
            const qztest::RunResult r = runQzpc({"convert", ply, out, "--values", "weight,v,red"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const auto cloud = load(out);
            ASSERT_TRUE(cloud);
            ASSERT_EQ(cloud->valueCount, 3u);
            ASSERT_EQ(cloud->samples.size(), count);
            float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
            for (std::size_t i = 0; i < count; ++i) {
                const auto& s = static_cast<const qz::FloatArrayPointSample&>(*cloud->samples[i]);
                ASSERT_EQ(s.index, i);
                const float position[3] = {s.position.x, s.position.y, s.position.z};
                const float normal[3] = {s.normal.x, s.normal.y, s.normal.z};
                const char* const axes[3][2] = {{"x", "nx"}, {"y", "ny"}, {"z", "nz"}};
                for (int a = 0; a < 3; ++a) {
                    const float p = float(columnOf(axes[a][0]).values[i]);
                    ASSERT_EQ(bitsOf(position[a]), bitsOf(p)) << "vertex " << i;
                    const float n = normals ? float(columnOf(axes[a][1]).values[i]) : 0.0f;
                    ASSERT_EQ(bitsOf(normal[a]), bitsOf(n)) << "vertex " << i;
                    low[a] = i == 0 ? p : std::min(low[a], p);
                    high[a] = i == 0 ? p : std::max(high[a], p);
                }
                ASSERT_EQ(s.values.size(), 3u);
                for (std::size_t k = 0; k < 3; ++k)
                    ASSERT_EQ(bitsOf(s.values[k]), bitsOf(float(columnOf(valueNames[k]).values[i])))
                        << "vertex " << i << " value " << k;
            }
            qz::PointCloudHeader header;
            testing::internal::CaptureStdout();
            const bool read = qz::readHeader(out, header);
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE(read);
            const qz::Vec3& min = header.boundingBoxMinCorner;
            const qz::Vec3& max = header.boundingBoxMaxCorner;
            const float written[2][3] = {{min.x, min.y, min.z}, {max.x, max.y, max.z}};
            for (int a = 0; a < 3; ++a) {
                EXPECT_EQ(written[0][a], low[a]) << "axis " << a;
                EXPECT_EQ(written[1][a], high[a]) << "axis " << a;
            }
        }
    }
}

} // namespace
