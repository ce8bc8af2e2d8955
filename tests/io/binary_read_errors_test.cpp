// Reads that fail before the end of the file (a failing disk, a network file system): the
// binary reader ends the file there, as at its end, and never asks the disk again.
#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "io/FileFormat.h"
#include "io/FileResource.h"
#include "io/PointCloudBinaryReader.h"

#include "common/FailingDisk.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kPath = "failing-disk.qzpc";

using qztest::FailingDisk;

// Each sample's index and first value equal its place in the file, so a test can tell which
// records survived and that none was shifted.
qzwrite::Cloud tenSampleCloud() {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    for (int i = 0; i < 10; ++i) {
        qzwrite::Sample s;
        s.position[0] = static_cast<float>(i);
        s.index = static_cast<std::uint32_t>(i);
        s.values = {static_cast<float>(i), 0.5f, -1.0f};
        cloud.samples.push_back(s);
    }
    return cloud;
}

// 376 bytes: 176 of fixed fields and five variable definitions of 40 each.
constexpr std::size_t kHeaderBytes = qz::format::binaryHeaderSize(5);
// 44 bytes: 32 of fixed fields and three floats.
constexpr std::size_t kRecordBytes = qz::format::floatArrayRecordSize(3);

TEST(BinaryReadErrors, TheRecordLoopStopsAtTheFirstFailedRead) {
    // With these sizes a failure at 376 + 3 x 44 = 508 leaves three whole records; one at 528 cuts
    // the fourth, which must be dropped, so the count stays three.
    const struct {
        const char* name;
        std::uint32_t pointCount; // 0: the samples' own count
        std::size_t failAt;       // bytes that come before the first failed read
        std::size_t samples;
    } cases[] = {
        {"at the start of the body", 0, kHeaderBytes, 0},
        {"between two records", 0, kHeaderBytes + 3 * kRecordBytes, 3},
        {"inside a record", 0, kHeaderBytes + 3 * kRecordBytes + 20, 3},
        {"before the last record", 0, kHeaderBytes + 9 * kRecordBytes, 9},
        {"with a million records announced", 1000000, kHeaderBytes + 3 * kRecordBytes + 20, 3},
    };
    for (const auto& c : cases) {
        // Pieces of 50 bytes split records over several disk reads, while 1 MiB exceeds the 816
        // bytes of the file, so one read may deliver everything before the failure.
        for (std::size_t piece : {std::size_t(50), std::size_t(1) << 20}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            qzwrite::Cloud file = tenSampleCloud();
            if (c.pointCount) file.header.pointCount = c.pointCount;
            FailingDisk::Counts counts;
            auto disk =
                std::make_unique<FailingDisk>(qzwrite::encodeBinary(file), c.failAt, piece, counts);
            qz::PointCloudBinaryReader reader(
                std::make_unique<qz::FileResource>(kPath, std::move(disk)));
            ASSERT_TRUE(reader.isOpen());

            qz::FloatArrayPointCloud cloud(3);
            const std::string out = qzpc::captureOutput([&] { cloud.accept(reader); });
            // One message, even with a million records announced: the loop must leave at the first
            // failure rather than retry for each record.
            EXPECT_EQ(out, "[ERROR]    Unexpected end of file in " + kPath + "!\n");
            EXPECT_EQ(counts.readsAfterFailure, 0);
            ASSERT_EQ(cloud.samples.size(), c.samples);
            for (std::size_t i = 0; i < c.samples; ++i) {
                const auto& s = static_cast<const qz::FloatArrayPointSample&>(*cloud.samples[i]);
                EXPECT_EQ(s.index, i);
                EXPECT_EQ(s.values, (std::vector<float>{static_cast<float>(i), 0.5f, -1.0f}));
            }
        }
    }
}

// Short pieces alone are no end: a disk that never fails gives every sample.
TEST(BinaryReadErrors, ShortReadsAreNotTheEndOfTheFile) {
    const std::vector<std::uint8_t> bytes = qzwrite::encodeBinary(tenSampleCloud());
    FailingDisk::Counts counts;
    auto disk = std::make_unique<FailingDisk>(bytes, bytes.size() + 1, 7, counts);
    qz::PointCloudBinaryReader reader(std::make_unique<qz::FileResource>(kPath, std::move(disk)));
    qz::FloatArrayPointCloud cloud(3);
    const std::string out = qzpc::captureOutput([&] { cloud.accept(reader); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(cloud.samples.size(), 10u);
    // 816 bytes in pieces of at most 7 take at least 117 reads, one more than the rounded-down
    // quotient of 116.
    EXPECT_GT(counts.reads, static_cast<int>(bytes.size() / 7));
}

// After a failed read the resource is at its end and failed: nothing more is stored, moved or
// asked of the disk.
TEST(BinaryReadErrors, AFailedReadEndsTheResourceForGood) {
    FailingDisk::Counts counts;
    // The first four bytes arrive and the next read fails, although the data is eight bytes long.
    auto disk = std::make_unique<FailingDisk>(std::vector<std::uint8_t>{1, 0, 0, 0, 2, 0, 0, 0}, 4,
                                              64, counts);
    qz::FileResource file(kPath, std::move(disk));
    std::uint32_t value = 0;
    file.readValue(&value, 4);
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(file.atEnd());
    // remaining() goes by the size of the data, so before the failure it still counts four bytes
    // that can never be delivered.
    EXPECT_EQ(file.remaining(), 4u);

    value = 77;
    file.readValue(&value, 4);
    // Nothing of the second value arrived, so the old 77 stays; from here on the failed read looks
    // the same as the end of the file.
    EXPECT_EQ(value, 77u);
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.remaining(), 0u);
    // Ignored on the failed stream; if it moved, the next read would store 1 or ask the disk
    // again.
    file.seek(0, qz::Begin);
    file.readValue(&value, 4);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(counts.readsAfterFailure, 0);
}

} // namespace
