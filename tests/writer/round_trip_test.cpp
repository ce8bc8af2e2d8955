// Everything the writer library writes loads through QZCreateCloud to the same samples, bit for
// bit: random clouds (seeded) in both encodings with 1, 3 and 17 values per sample, written one
// sample at a time and in arrays of random lengths. The binary file is also byte for byte the
// file the tools' writer makes of the same cloud, and its header carries the count and the box.
#include "QZPointCloudLib.h"
#include "QZPointCloudWriter.h"

#include "common/Lcg.h"
#include "common/TestDirectory.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include "cloud/CloudLoading.h"
#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "io/PointCloudHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

std::uint32_t bitsOf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

float floatOf(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Floats of every kind: any bit pattern, so that zeros of both signs, subnormals, the extremes,
// infinities and (where `nanAllowed`) NaNs with any payload all turn up, along with plain
// numbers of the size a renderer bakes.
float randomFloat(qztest::Lcg& rng, bool finite, bool nanAllowed) {
    static const float kSpecial[] = {0.0f,
                                     -0.0f,
                                     std::numeric_limits<float>::denorm_min(),
                                     -std::numeric_limits<float>::min(),
                                     std::numeric_limits<float>::max(),
                                     -std::numeric_limits<float>::max(),
                                     0.1f,
                                     1.0f / 3.0f};
    for (;;) {
        const std::uint32_t pick = rng.next() % 8;
        float f;
        if (pick < 4)
            f = rng.range(-100.0f, 100.0f);
        else if (pick < 6)
            f = floatOf(rng.next());
        else if (pick < 7)
            f = kSpecial[rng.next() % (sizeof kSpecial / sizeof kSpecial[0])];
        else
            f = (rng.next() & 1) ? std::numeric_limits<float>::infinity()
                                 : -std::numeric_limits<float>::infinity();
        if (finite && !std::isfinite(f)) continue;
        if (!nanAllowed && std::isnan(f)) continue;
        return f;
    }
}

struct Cloud {
    std::uint32_t valueCount = 0;
    std::vector<float> positions, normals, values;
    std::size_t size() const { return positions.size() / 3; }
};

// Positions finite (a file may hold others, but the box of a cloud is grown from numbers), the
// normals and values anything the encoding can carry.
Cloud randomCloud(qztest::Lcg& rng, std::uint32_t valueCount, std::size_t samples, bool xml) {
    Cloud c;
    c.valueCount = valueCount;
    for (std::size_t i = 0; i < samples; ++i) {
        for (int a = 0; a < 3; ++a)
            c.positions.push_back(randomFloat(rng, true, false));
        for (int a = 0; a < 3; ++a)
            c.normals.push_back(randomFloat(rng, false, !xml));
        for (std::uint32_t v = 0; v < valueCount; ++v)
            c.values.push_back(randomFloat(rng, false, !xml));
    }
    return c;
}

// Written through the C interface, in runs of random length, some one sample at a time.
void writeCloud(const std::string& path, const Cloud& c, qztest::Lcg& rng) {
    QZWriter* writer = QZWriterOpen(path.c_str(), static_cast<std::int32_t>(c.valueCount));
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(QZWriterError(writer), nullptr);
    std::size_t at = 0;
    while (at < c.size()) {
        const std::size_t run = std::min<std::size_t>(c.size() - at, rng.next() % 70);
        if (run == 1) {
            ASSERT_TRUE(QZWriterAddSample(writer, &c.positions[3 * at], &c.normals[3 * at],
                                          &c.values[c.valueCount * at]))
                << QZWriterError(writer);
        } else {
            ASSERT_TRUE(QZWriterAddSamples(writer, run, c.positions.data() + 3 * at,
                                           c.normals.data() + 3 * at,
                                           c.values.data() + c.valueCount * at))
                << QZWriterError(writer);
        }
        at += run;
    }
    ASSERT_TRUE(QZWriterClose(writer)) << QZWriterError(writer);
    QZWriterDestroy(writer);
}

void expectSameBits(const float* expected, const qz::Vec3& actual, const std::string& what) {
    EXPECT_EQ(bitsOf(actual.x), bitsOf(expected[0])) << what << " x";
    EXPECT_EQ(bitsOf(actual.y), bitsOf(expected[1])) << what << " y";
    EXPECT_EQ(bitsOf(actual.z), bitsOf(expected[2])) << what << " z";
}

void expectLoadsTheSame(const std::string& path, const Cloud& c) {
    QZCloud* handle = nullptr;
    qzpc::captureOutput([&] { handle = QZCreateCloud(path.c_str()); });
    ASSERT_NE(handle, nullptr) << path;
    ASSERT_EQ(QZGetPointValueSize(handle), static_cast<std::int32_t>(c.valueCount));
    const auto& cloud = *reinterpret_cast<const qz::FloatArrayPointCloud*>(handle);
    ASSERT_EQ(cloud.samples.size(), c.size());
    for (std::size_t i = 0; i < c.size(); ++i) {
        const auto& s = static_cast<const qz::FloatArrayPointSample&>(*cloud.samples[i]);
        const std::string what = path + " sample " + std::to_string(i);
        expectSameBits(&c.positions[3 * i], s.position, what + " position");
        expectSameBits(&c.normals[3 * i], s.normal, what + " normal");
        EXPECT_EQ(s.index, i) << what;
        ASSERT_EQ(s.size, c.valueCount) << what;
        ASSERT_EQ(s.values.size(), c.valueCount) << what;
        for (std::uint32_t v = 0; v < c.valueCount; ++v)
            ASSERT_EQ(bitsOf(s.values[v]), bitsOf(c.values[c.valueCount * i + v]))
                << what << " value " << v;
    }
    QZDestroyCloud(reinterpret_cast<QZCloud*>(handle));
}

// The box of the positions, the first one met kept on a tie; zeros for no sample.
void boxOf(const Cloud& c, float low[3], float high[3]) {
    for (int a = 0; a < 3; ++a)
        low[a] = high[a] = 0.0f;
    for (std::size_t i = 0; i < c.size(); ++i) {
        for (int a = 0; a < 3; ++a) {
            const float p = c.positions[3 * i + a];
            if (i == 0 || p < low[a]) low[a] = p;
            if (i == 0 || p > high[a]) high[a] = p;
        }
    }
}

void expectHeaderBox(const std::string& path, const Cloud& c, bool binary) {
    float low[3], high[3];
    boxOf(c, low, high);
    qz::PointCloudHeader header;
    qzpc::captureOutput([&] { ASSERT_TRUE(qz::readHeader(path, header)); });
    expectSameBits(low, header.boundingBoxMinCorner, path + " box min");
    expectSameBits(high, header.boundingBoxMaxCorner, path + " box max");
    if (binary) {
        EXPECT_EQ(header.pointCount, c.size()) << path;
    }
}

// The same cloud as the tools' writer takes it, with the box the writer library fills in.
qzwrite::Cloud fixtureCloud(const Cloud& c) {
    qzwrite::Cloud out = qzwrite::makeFloatArrayCloud(c.valueCount);
    boxOf(c, out.header.boxMin, out.header.boxMax);
    for (std::size_t i = 0; i < c.size(); ++i) {
        qzwrite::Sample s;
        std::copy_n(&c.positions[3 * i], 3, s.position);
        std::copy_n(&c.normals[3 * i], 3, s.normal);
        s.index = static_cast<std::uint32_t>(i);
        s.values.assign(c.values.begin() + c.valueCount * i,
                        c.values.begin() + c.valueCount * (i + 1));
        out.samples.push_back(s);
    }
    return out;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WriterRoundTrip, RandomCloudsLoadToTheSameSamplesAndBits) {
    qztest::TestDirectory dir;
    struct Case {
        std::uint32_t valueCount;
        std::size_t maxSamples;
    } cases[] = {{1, 300}, {3, 300}, {17, 120}};
    for (const bool xml : {false, true}) {
        for (const Case& k : cases) {
            for (std::uint32_t seed = 1; seed <= 6; ++seed) {
                qztest::Lcg rng(seed * 7919u + k.valueCount);
                // Seed 1 writes an empty cloud, the others up to maxSamples samples.
                const std::size_t samples = seed == 1 ? 0 : 1 + rng.next() % k.maxSamples;
                const Cloud cloud = randomCloud(rng, k.valueCount, samples, xml);
                const std::string path = dir.file("cloud-" + std::to_string(k.valueCount) + "-" +
                                                  std::to_string(seed) + (xml ? ".xml" : ".qzpc"));
                writeCloud(path, cloud, rng);
                expectLoadsTheSame(path, cloud);
                expectHeaderBox(path, cloud, !xml);
                if (!xml) {
                    const std::vector<std::uint8_t> fixture =
                        qzwrite::encodeBinary(fixtureCloud(cloud));
                    EXPECT_EQ(readBytes(path), std::string(fixture.begin(), fixture.end())) << path;
                }
            }
        }
    }
}

// Clouds larger than the writer's buffer, so that it goes to the file in several pieces.
TEST(WriterRoundTrip, CloudsLargerThanTheBufferLoadTheSame) {
    qztest::TestDirectory dir;
    for (const bool xml : {false, true}) {
        qztest::Lcg rng(xml ? 11u : 12u);
        const Cloud cloud = randomCloud(rng, 17, xml ? 6000 : 20000, xml);
        const std::string path = dir.file(xml ? "large.xml" : "large.qzpc");
        writeCloud(path, cloud, rng);
        expectLoadsTheSame(path, cloud);
        expectHeaderBox(path, cloud, !xml);
    }
}

} // namespace
