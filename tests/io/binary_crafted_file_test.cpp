#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "io/PointCloudBinaryReader.h"
#include "io/PointCloudHeader.h"
#include "io/SampleKinds.h"

#include "common/CaptureOutput.h"
#include "common/TestDirectory.h"
#include "encoder/CloudFileEncoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

// Files made to break the reader: counts and sizes that the file cannot back. Each must end
// the read with a message, without a crash, a long loop or an allocation out of proportion to
// the file.

namespace {

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putF32(std::vector<std::uint8_t>& out, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putU32(out, bits);
}

qzenc::Sample makeSample(float base, std::vector<float> values) {
    qzenc::Sample s;
    s.position[0] = base;
    s.position[1] = base + 1;
    s.position[2] = base + 2;
    s.index = static_cast<std::uint32_t>(base);
    s.values = std::move(values);
    return s;
}

class CraftedFileTest : public testing::Test {
protected:
    void write(const std::vector<std::uint8_t>& bytes) { qzenc::writeFile(path, bytes); }

    std::string readHeader(qz::PointCloudHeader& header) {
        return qztest::captureStdout([&] {
            qz::PointCloudBinaryReader reader(path);
            header.accept(reader);
        });
    }

    std::string readCloud(qz::PointCloud& cloud) {
        return qztest::captureStdout([&] {
            qz::PointCloudBinaryReader reader(path);
            cloud.accept(reader);
        });
    }

    std::string error(const std::string& text) const { return "[ERROR]    " + text + "\n"; }
    std::string notValid() const {
        return error("File " + path + " is not a valid binary point could file!");
    }

    qztest::TestDirectory dir;
    std::string path = dir.file("crafted.pc");
};

TEST_F(CraftedFileTest, VariableCountBeyondTheFileInvalidatesTheHeader) {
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
        qzenc::Cloud cloud = qzenc::makeFloatArrayCloud(3);
        cloud.header.variables.resize(c.present, qzenc::Variable{"x", 7, 1});
        cloud.header.variableCount = c.count;
        write(qzenc::encodeBinary(cloud));

        qz::PointCloudHeader h;
        const std::string out = readHeader(h);
        EXPECT_EQ(h.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(h.variableDefinitions.size(), c.count);
        } else {
            EXPECT_EQ(out, error("Variable count " + std::to_string(c.count) + " in file " + path +
                                 " is more than the file holds"));
            EXPECT_TRUE(h.variableDefinitions.empty());
        }
    }
}

TEST_F(CraftedFileTest, CloudReadStopsOnAVariableCountBeyondTheFile) {
    qzenc::Cloud cloud = qzenc::makeFloatArrayCloud(1);
    cloud.samples = {makeSample(1, {1})};
    cloud.header.variableCount = 1000;
    write(qzenc::encodeBinary(cloud));

    qz::FloatArrayPointCloud pc(1);
    EXPECT_EQ(readCloud(pc),
              error("Variable count 1000 in file " + path + " is more than the file holds") +
                  notValid());
    EXPECT_TRUE(pc.samples.empty());
}

TEST_F(CraftedFileTest, ArraySizeBeyondTheFileEndsTheCloudRead) {
    qzenc::Cloud cloud = qzenc::makeFloatArrayCloud(3);
    cloud.samples = {makeSample(1, {1, 2, 3}), makeSample(2, {4, 5, 6}), makeSample(3, {7, 8, 9})};
    cloud.samples[1].size = 0x40000000u; // 4 GiB of floats in a file of a few hundred bytes
    write(qzenc::encodeBinary(cloud));

    qz::FloatArrayPointCloud pc(3);
    EXPECT_EQ(readCloud(pc),
              error("Sample size 1073741824 in file " + path + " is more than the file holds"));
    ASSERT_EQ(pc.samples.size(), 1u);
    EXPECT_EQ(pc.samples[0]->position.x, 1.0f);
}

TEST_F(CraftedFileTest, ArraySizeJustWithinTheFileIsRead) {
    // A record larger than the preset that the file still holds: read, then dropped as a
    // mismatch of its nominal size.
    qzenc::Cloud cloud = qzenc::makeFloatArrayCloud(1);
    cloud.samples = {makeSample(1, {1, 2, 3, 4})};
    write(qzenc::encodeBinary(cloud));

    qz::FloatArrayPointCloud pc(1);
    EXPECT_EQ(readCloud(pc), "[WARNING]  Point data size mismatch. Point size in file is 36 bytes, "
                             "but 48 bytes where read\n");
    EXPECT_TRUE(pc.samples.empty());
}

TEST_F(CraftedFileTest, ColorArraySizeBeyondTheFileLeavesTheSampleAlone) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 7; ++i)
        putF32(bytes, 1.0f + static_cast<float>(i)); // position, index bits, normal
    putU32(bytes, 0x20000000u);
    for (int i = 0; i < 6; ++i)
        putF32(bytes, 0.5f);
    write(bytes);

    qz::ColorArraySample sample;
    sample.size = 1;
    sample.redValues = {9.0f};
    sample.greenValues = {9.0f};
    sample.blueValues = {9.0f};
    const std::string out = qztest::captureStdout([&] {
        qz::PointCloudBinaryReader reader(path);
        sample.accept(reader);
    });
    EXPECT_EQ(out, error("Sample size 536870912 in file " + path + " is more than the file holds"));
    EXPECT_EQ(sample.position.x, 1.0f);
    EXPECT_EQ(sample.size, 1u);
    EXPECT_EQ(sample.redValues, std::vector<float>{9.0f});
    EXPECT_EQ(sample.blueValues, std::vector<float>{9.0f});
}

TEST_F(CraftedFileTest, PointSizeZeroReadsNoSample) {
    qzenc::Cloud cloud = qzenc::makeFloatArrayCloud(3);
    cloud.samples = {makeSample(1, {1, 2, 3})};
    cloud.header.pointSize = 0;
    cloud.header.pointCount = 0xFFFFFFFFu;
    write(qzenc::encodeBinary(cloud));

    qz::FloatArrayPointCloud pc(3);
    EXPECT_EQ(readCloud(pc), error("Point size 0 in file " + path + ": no sample can be read"));
    EXPECT_TRUE(pc.samples.empty());
}

TEST_F(CraftedFileTest, ValueCountBeyondTheFileReadsNoSample) {
    // A cloud made for the header's huge "values" count would have every sample allocate it.
    qzenc::Cloud cloud = qzenc::makeFloatArrayCloud(0x10000000u);
    cloud.header.pointSize = 44;
    cloud.samples = {makeSample(1, {1, 2, 3})};
    write(qzenc::encodeBinary(cloud));

    qz::FloatArrayPointCloud pc(0x10000000u);
    EXPECT_EQ(readCloud(pc),
              error("Value count 268435456 in file " + path + " is more than the file holds"));
    EXPECT_TRUE(pc.samples.empty());
}

TEST_F(CraftedFileTest, RecordsTooSmallForTheValueCount) {
    // 100 values per sample, but records of 36 bytes hold one each: ten of them would make ten
    // samples of 400 bytes out of 360 bytes of records.
    struct Case {
        std::uint32_t pointCount;
        bool read;
    };
    for (const Case c : {Case{10, false}, Case{1, true}}) {
        SCOPED_TRACE(c.pointCount);
        qzenc::Cloud cloud = qzenc::makeFloatArrayCloud(100);
        cloud.header.pointSize = 36;
        for (int i = 0; i < 10; ++i)
            cloud.samples.push_back(makeSample(static_cast<float>(i), {0.25f}));
        cloud.header.pointCount = c.pointCount;
        write(qzenc::encodeBinary(cloud));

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
            EXPECT_EQ(out, error("Value count 100 for 10 records in file " + path +
                                 " is more than the file holds"));
            EXPECT_TRUE(pc.samples.empty());
        }
    }
}

TEST_F(CraftedFileTest, MismatchedRecordCutByTheEndOfTheFile) {
    // The dropped record's values run past the end: the next record sees the end of the file.
    qzenc::Cloud cloud = qzenc::makeFloatArrayCloud(3);
    cloud.samples = {makeSample(1, {1, 2, 3}), makeSample(2, {4, 5})};
    cloud.header.pointCount = 3;
    std::vector<std::uint8_t> bytes = qzenc::encodeBinary(cloud);
    bytes.resize(bytes.size() - 4);
    write(bytes);

    qz::FloatArrayPointCloud pc(3);
    EXPECT_EQ(readCloud(pc), "[WARNING]  Point data size mismatch. Point size in file is 44 bytes, "
                             "but 40 bytes where read\n" +
                                 error("Unexpected end of file in " + path + "!"));
    ASSERT_EQ(pc.samples.size(), 1u);
}

TEST_F(CraftedFileTest, RecordOfMoreThanFourGigabytesIsCountedIn64Bits) {
    // A sparse file of a little over 4 GiB. The first record's size makes it 32 + 4 x
    // 0x40000001 bytes long, which in 32 bits would wrap around to 36, the point size: it must
    // show as a mismatch of its full size, and the second record must be read from its
    // boundary 36 bytes after the first.
    const std::uint32_t size = 0x40000001u;
    const std::uint64_t record = 32 + 4ull * size;
    qzenc::Cloud cloud = qzenc::makeFloatArrayCloud(1);
    cloud.samples = {makeSample(1, {0.5f}), makeSample(2, {0.75f})};
    cloud.samples[0].size = size; // its slot of 36 bytes, then its values go on over the next
    write(qzenc::encodeBinary(cloud));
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

TEST_F(CraftedFileTest, GradientArraysShorterThanNineAreNotOverrun) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 59; ++i)
        putF32(bytes, static_cast<float>(i));
    write(bytes);

    qz::GradientColorSample sample;
    sample.redValues.resize(2);
    qz::PointCloudBinaryReader reader(path);
    sample.accept(reader);
    EXPECT_EQ(sample.redValues, (std::vector<float>{14, 15}));
    EXPECT_EQ(sample.greenValues[0], 23.0f); // the rest of the red entries were passed over
    EXPECT_EQ(sample.vGradValues[8], 58.0f);
}

} // namespace
