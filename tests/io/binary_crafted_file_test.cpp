// Files made to break the binary reader: counts and sizes that the file cannot back. Each must
// end the read with a message, without a crash, a long loop or an allocation out of proportion to
// the file.
#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "io/PointCloudBinaryReader.h"
#include "io/PointCloudHeader.h"
#include "io/SampleKinds.h"

#include "common/BinaryReaderFixture.h"
#include "common/LittleEndianBytes.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

using qztest::Bytes;
using qztest::PointCloudBinaryReaderTest;

// A record whose index is its base.
qzwrite::Sample recordAt(float base, std::vector<float> values) {
    return qztest::recordAt(base, static_cast<std::uint32_t>(base), std::move(values));
}

TEST_F(PointCloudBinaryReaderTest, VariableCountBeyondTheFileInvalidatesTheHeader) {
    struct Case {
        std::uint32_t count;
        std::size_t present; // definitions actually in the file
        bool valid;
    };
    const Case cases[] = {{0xFFFFFFFFu, 0, false},
                          {0x10000000u, 5, false},
                          {6, 5, false},
                          {5, 5, true},
                          {4, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
        cloud.header.variables.resize(c.present, qzwrite::Variable{"x", 7, 1});
        cloud.header.variableCount = c.count;
        write(qzwrite::encodeBinary(cloud));

        qz::PointCloudHeader h;
        const std::string out = readHeader(h);
        EXPECT_EQ(h.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(h.variableDefinitions.size(), c.count);
        } else {
            EXPECT_EQ(out, errorLine("Variable count " + std::to_string(c.count) + " in file " +
                                     path + " is more than the file holds"));
            EXPECT_TRUE(h.variableDefinitions.empty());
        }
    }
}

TEST_F(PointCloudBinaryReaderTest, CloudReadStopsOnAVariableCountBeyondTheFile) {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(1);
    cloud.samples = {recordAt(1, {1})};
    cloud.header.variableCount = 1000;
    write(qzwrite::encodeBinary(cloud));

    qz::FloatArrayPointCloud pc(1);
    EXPECT_EQ(readCloud(pc),
              errorLine("Variable count 1000 in file " + path + " is more than the file holds") +
                  notValid());
    EXPECT_TRUE(pc.samples.empty());
}

TEST_F(PointCloudBinaryReaderTest, ArraySizeBeyondTheFileEndsTheCloudRead) {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    cloud.samples = {recordAt(1, {1, 2, 3}), recordAt(2, {4, 5, 6}), recordAt(3, {7, 8, 9})};
    cloud.samples[1].size = 0x40000000u; // 4 GiB of floats in a file of a few hundred bytes
    write(qzwrite::encodeBinary(cloud));

    qz::FloatArrayPointCloud pc(3);
    EXPECT_EQ(readCloud(pc),
              errorLine("Sample size 1073741824 in file " + path + " is more than the file holds"));
    ASSERT_EQ(pc.samples.size(), 1u);
    EXPECT_EQ(pc.samples[0]->position.x, 1.0f);
}

TEST_F(PointCloudBinaryReaderTest, ArraySizeJustWithinTheFileIsRead) {
    // A record larger than the preset that the file still holds: read, then dropped as a
    // mismatch of its nominal size.
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(1);
    cloud.samples = {recordAt(1, {1, 2, 3, 4})};
    write(qzwrite::encodeBinary(cloud));

    qz::FloatArrayPointCloud pc(1);
    EXPECT_EQ(readCloud(pc), "[WARNING]  Point data size mismatch. Point size in file is 36 bytes, "
                             "but 48 bytes where read\n");
    EXPECT_TRUE(pc.samples.empty());
}

TEST_F(PointCloudBinaryReaderTest, ColorArraySizeBeyondTheFileLeavesTheSampleAlone) {
    Bytes b;
    b.floats(1.0f, 7); // position, index bits, normal
    b.u32(0x20000000u);
    for (int i = 0; i < 6; ++i)
        b.f32(0.5f);
    write(b.data);

    qz::ColorArraySample sample;
    sample.size = 1;
    sample.redValues = {9.0f};
    sample.greenValues = {9.0f};
    sample.blueValues = {9.0f};
    const std::string out = qzpc::captureOutput([&] {
        qz::PointCloudBinaryReader reader(path);
        sample.accept(reader);
    });
    EXPECT_EQ(out,
              errorLine("Sample size 536870912 in file " + path + " is more than the file holds"));
    EXPECT_EQ(sample.position.x, 1.0f);
    EXPECT_EQ(sample.size, 1u);
    EXPECT_EQ(sample.redValues, std::vector<float>{9.0f});
    EXPECT_EQ(sample.blueValues, std::vector<float>{9.0f});
}

TEST_F(PointCloudBinaryReaderTest, PointSizeZeroReadsNoSample) {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    cloud.samples = {recordAt(1, {1, 2, 3})};
    cloud.header.pointSize = 0;
    cloud.header.pointCount = 0xFFFFFFFFu;
    write(qzwrite::encodeBinary(cloud));

    qz::FloatArrayPointCloud pc(3);
    EXPECT_EQ(readCloud(pc), errorLine("Point size 0 in file " + path + ": no sample can be read"));
    EXPECT_TRUE(pc.samples.empty());
}

TEST_F(PointCloudBinaryReaderTest, ValueCountBeyondTheFileReadsNoSample) {
    // A cloud made for the header's huge "values" count would have every sample allocate it.
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(0x10000000u);
    cloud.header.pointSize = 44;
    cloud.samples = {recordAt(1, {1, 2, 3})};
    write(qzwrite::encodeBinary(cloud));

    qz::FloatArrayPointCloud pc(0x10000000u);
    EXPECT_EQ(readCloud(pc),
              errorLine("Value count 268435456 in file " + path + " is more than the file holds"));
    EXPECT_TRUE(pc.samples.empty());
}

TEST_F(PointCloudBinaryReaderTest, RecordsTooSmallForTheValueCount) {
    // 100 values per sample, but records of 36 bytes hold one each: ten of them would make ten
    // samples of 400 bytes out of 360 bytes of records.
    struct Case {
        std::uint32_t pointCount;
        bool read;
    };
    for (const Case c : {Case{10, false}, Case{1, true}}) {
        SCOPED_TRACE(c.pointCount);
        qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(100);
        cloud.header.pointSize = 36;
        for (int i = 0; i < 10; ++i)
            cloud.samples.push_back(recordAt(static_cast<float>(i), {0.25f}));
        cloud.header.pointCount = c.pointCount;
        write(qzwrite::encodeBinary(cloud));

        qz::FloatArrayPointCloud pc(100);
        const std::string out = readCloud(pc);
        if (c.read) {
            EXPECT_EQ(out, "");
            ASSERT_EQ(pc.samples.size(), 1u);
            const auto* s = static_cast<const qz::FloatArrayPointSample*>(pc.samples[0]);
            EXPECT_EQ(s->size, 1u);
            EXPECT_EQ(s->values, std::vector<float>{0.25f});
            EXPECT_EQ(s->values.capacity(), 1u); // the preset's 100 floats are not kept
        } else {
            EXPECT_EQ(out, errorLine("Value count 100 for 10 records in file " + path +
                                     " is more than the file holds"));
            EXPECT_TRUE(pc.samples.empty());
        }
    }
}

TEST_F(PointCloudBinaryReaderTest, MismatchedRecordCutByTheEndOfTheFile) {
    // The dropped record's values run past the end: the next record sees the end of the file.
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    cloud.samples = {recordAt(1, {1, 2, 3}), recordAt(2, {4, 5})};
    cloud.header.pointCount = 3;
    std::vector<std::uint8_t> bytes = qzwrite::encodeBinary(cloud);
    bytes.resize(bytes.size() - 4);
    write(bytes);

    qz::FloatArrayPointCloud pc(3);
    EXPECT_EQ(readCloud(pc), "[WARNING]  Point data size mismatch. Point size in file is 44 bytes, "
                             "but 40 bytes where read\n" +
                                 errorLine("Unexpected end of file in " + path + "!"));
    ASSERT_EQ(pc.samples.size(), 1u);
}

TEST_F(PointCloudBinaryReaderTest, RecordOfMoreThanFourGigabytesIsCountedIn64Bits) {
    // A sparse file of a little over 4 GiB. The first record's size makes it 32 + 4 x
    // 0x40000001 bytes long, which in 32 bits would wrap around to 36, the point size: it must
    // show as a mismatch of its full size, and the second record must be read from its
    // boundary 36 bytes after the first.
    const std::uint32_t size = 0x40000001u;
    const std::uint64_t record = 32 + 4ull * size;
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(1);
    cloud.samples = {recordAt(1, {0.5f}), recordAt(2, {0.75f})};
    cloud.samples[0].size = size; // its slot of 36 bytes, then its values go on over the next
    write(qzwrite::encodeBinary(cloud));
    const std::uint64_t total = 176 + 200 + record + 16;
    std::error_code failed;
    std::filesystem::resize_file(path, total, failed);
    if (failed) GTEST_SKIP() << "no sparse file of " << total << " bytes: " << failed.message();

    qz::FloatArrayPointCloud pc(1);
    const std::string out = readCloud(pc);
    std::filesystem::resize_file(path, 0, failed);
    EXPECT_EQ(out, "[WARNING]  Point data size mismatch. Point size in file is 36 bytes, but " +
                       std::to_string(record) + " bytes where read\n");
    ASSERT_EQ(pc.samples.size(), 1u);
    const auto* s = static_cast<const qz::FloatArrayPointSample*>(pc.samples[0]);
    EXPECT_EQ(s->position.x, 2.0f);
    EXPECT_EQ(s->values, std::vector<float>{0.75f});
}

TEST_F(PointCloudBinaryReaderTest, GradientArraysShorterThanNineAreNotOverrun) {
    Bytes b;
    b.floats(0.0f, 59);
    write(b.data);

    qz::GradientColorSample sample;
    sample.redValues.resize(2);
    qz::PointCloudBinaryReader reader(path);
    sample.accept(reader);
    EXPECT_EQ(sample.redValues, (std::vector<float>{14, 15}));
    EXPECT_EQ(sample.greenValues[0], 23.0f); // the rest of the red entries were passed over
    EXPECT_EQ(sample.vGradValues[8], 58.0f);
}

} // namespace
