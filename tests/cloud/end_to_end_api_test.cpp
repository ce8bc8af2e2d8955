// The same samples stored as a binary and as an XML file answer every lookup identically.
#include "QZPointCloudLib.h"

#include "common/Lcg.h"
#include "common/TestDirectory.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

TEST(EndToEnd, BinaryAndXmlFilesOfTheSameSamplesGiveIdenticalLookups) {
    // This one generator feeds the samples first and the queries afterwards, so adding or removing
    // a single draw changes every number that follows it.
    qztest::Lcg rng(99u);
    qzwrite::Cloud source = qzwrite::makeFloatArrayCloud(3);
    for (int i = 0; i < 2000; ++i) {
        qzwrite::Sample s;
        const float u = rng.range(0, 6.28f), v = rng.range(0, 3);
        // The samples lie on the side of a cylinder of radius 2 around the z axis, with normals
        // pointing straight outward.
        s.position[0] = std::cos(u) * 2;
        s.position[1] = std::sin(u) * 2;
        s.position[2] = v;
        s.normal[0] = std::cos(u);
        s.normal[1] = std::sin(u);
        s.normal[2] = 0;
        s.index = std::uint32_t(i);
        s.values = {rng.unit(), rng.unit(), float(i)};
        source.samples.push_back(s);
    }
    source.header.matrix[3] = 5; // carried, not used by lookups
    qztest::TestDirectory dir;
    const std::string binPath = dir.file("ring.qzpc"), xmlPath = dir.file("ring.xml");
    qzwrite::writeCloud(binPath, source);
    qzwrite::writeCloud(xmlPath, source);

    QZCloud* bin = nullptr;
    QZCloud* xml = nullptr;
    qzpc::captureOutput([&] {
        bin = QZCreateCloud(binPath.c_str());
        xml = QZCreateCloud(xmlPath.c_str());
    });
    ASSERT_NE(bin, nullptr);
    ASSERT_NE(xml, nullptr);
    ASSERT_EQ(QZGetPointValueSize(bin), 3);
    ASSERT_EQ(QZGetPointValueSize(xml), 3);

    int found = 0;
    for (int i = 0; i < 1000; ++i) {
        const float u = rng.range(0, 6.28f);
        // A radius of 2.05 puts each query about 0.05 outside the sampled surface, so none
        // coincides with a stored sample.
        const QZVec3 at{std::cos(u) * 2.05f, std::sin(u) * 2.05f, rng.range(0, 3)};
        const QZVec3 normal{std::cos(u), std::sin(u), rng.range(-0.2f, 0.2f)};
        const QZVec3 atCopy = at, normalCopy = normal;
        // Both arrays start out equal, so they also compare equal when neither lookup writes to
        // them, and differ when only one does.
        float a[3] = {-1, -1, -1}, b[3] = {-1, -1, -1};
        const bool hitA = QZGetNearestPointValue(bin, &at, &normal, 0.3f, 0.2f, a);
        const bool hitB = QZGetNearestPointValue(xml, &at, &normal, 0.3f, 0.2f, b);
        ASSERT_EQ(hitA, hitB);
        found += hitA;
        // Comparing bytes is stricter than comparing floats: even 0 and -0 count as different.
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0);
        QZGetFilteredPointValue(bin, &at, &normal, 0.3f, 0.3f, 1, a);
        QZGetFilteredPointValue(xml, &at, &normal, 0.3f, 0.3f, 1, b);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0);
        // The host's vectors are never written.
        ASSERT_EQ(std::memcmp(&at, &atCopy, sizeof at), 0);
        ASSERT_EQ(std::memcmp(&normal, &normalCopy, sizeof normal), 0);
    }
    // Two clouds that never find anything would agree as well, so more than 200 of the 1000
    // queries must hit.
    EXPECT_GT(found, 200);
    QZDestroyCloud(bin);
    QZDestroyCloud(xml);
}

} // namespace
