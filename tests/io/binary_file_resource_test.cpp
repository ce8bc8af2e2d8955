/*
 * Checks how qz::FileResource reads, seeks, rewinds and opens files, using small byte arrays whose
 * decoded values are known in advance. The cases share one picture of the stream: a read past the
 * end stores what it got, marks the end and fails the stream, and from then on reads and seeks
 * change nothing until a rewind. Reading exactly to the last byte does not yet mark the end. The
 * fixture gives each test a directory of its own, while the rewind cases use an in-memory disk
 * that counts the reads made of it.
 */
#include "io/FileResource.h"
#include "io/PointCloudBinaryReader.h"

#include "common/FailingDisk.h"
#include "common/LittleEndianBytes.h"
#include "common/TestDirectory.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using qztest::floatBits;

// The numbers 1, 2, 3, ... as 4-byte values, `count` of them.
std::vector<std::uint8_t> countingValues(std::uint32_t count) {
    // Written byte by byte from the low end, so the result does not depend on the host's byte
    // order: 258 becomes 02 01 00 00.
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 1; i <= count; ++i)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<std::uint8_t>(i >> (8 * b)));
    return bytes;
}

class FileResourceTest : public testing::Test {
protected:
    // The name is fixed, so a test that needs a second file lets go of the first one before it
    // calls this again.
    std::string write(const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir.file("data.bin");
        qzwrite::writeFile(path, bytes);
        return path;
    }

    qztest::TestDirectory dir;
};

TEST_F(FileResourceTest, ValuesAreLittleEndianUnlessSwapped) {
    // Four values in a row: an integer, 1.0f (0x3F800000, low byte first), the same integer again
    // for the swapped read, and 0xFE, which is -2 as a signed byte.
    const std::string path =
        write({0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x80, 0x3F, 0x01, 0x02, 0x03, 0x04, 0xFE});
    qz::FileResource file(path, 0);
    ASSERT_TRUE(file.isOpen());
    EXPECT_FALSE(file.swapBytes);

    std::uint32_t value = 0;
    EXPECT_EQ(file.readValue(&value, 4), 4u);
    EXPECT_EQ(value, 0x04030201u);
    float one = 0.0f;
    file.readValue(&one, 4);
    EXPECT_EQ(one, 1.0f);

    // With swapping on, a value is byte-reversed after reading; a single byte stays as it is.
    file.swapBytes = true;
    file.readValue(&value, 4);
    EXPECT_EQ(value, 0x01020304u);
    std::int8_t depth = 0;
    EXPECT_EQ(file.readValue(&depth, 1), 1u);
    EXPECT_EQ(depth, -2);
}

TEST_F(FileResourceTest, ShortReadKeepsDeliveredBytesAndFailsLaterReads) {
    const std::string path = write({0x11, 0x22});
    qz::FileResource file(path, 0);

    std::uint32_t value = 0xAABBCCDDu;
    EXPECT_EQ(file.readValue(&value, 4), 4u); // nominal size, not what was delivered
    // The two delivered bytes replace the low half of the old value, and the high half keeps its
    // 0xAABB.
    EXPECT_EQ(value, 0xAABB2211u);
    EXPECT_TRUE(file.atEnd());

    std::uint32_t untouched = 0x12345678u;
    file.readValue(&untouched, 4);
    EXPECT_EQ(untouched, 0x12345678u);
    char text[4] = {'a', 'b', 'c', 'd'};
    // Raw reads report the nominal size on a failed stream too, so the return value does not tell
    // that nothing came.
    EXPECT_EQ(file.read(text, 4), 4u);
    EXPECT_EQ(std::string(text, 4), "abcd");
    EXPECT_EQ(file.remaining(), 0u);
}

TEST_F(FileResourceTest, ReadFloatsDecodesAndMergesAShortTail) {
    // 4.0f whole, then two bytes of a second float.
    const std::string path = write({0x00, 0x00, 0x80, 0x40, 0x11, 0x22});
    qz::FileResource file(path, 0);
    float values[3] = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(file.readFloats(values, 3), 12u);
    EXPECT_EQ(values[0], 4.0f);
    // The low 16 bits come from the file and the high 16 stay those of 2.0f, which was in the
    // array before.
    EXPECT_EQ(floatBits(values[1]), (floatBits(2.0f) & 0xFFFF0000u) | 0x2211u);
    EXPECT_EQ(values[2], 3.0f);
    EXPECT_TRUE(file.atEnd());
}

TEST_F(FileResourceTest, ReadFloatsCrossesItsInternalChunks) {
    std::vector<std::uint8_t> bytes;
    // An odd count makes 12004 bytes, which no power-of-two chunk above 4 bytes divides, so the
    // last such chunk is a partial one.
    const std::uint32_t count = 3001;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t bits = floatBits(static_cast<float>(i) * 0.5f);
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
    }
    qz::FileResource file(write(bytes), 0);
    std::vector<float> values(count, -1.0f);
    EXPECT_EQ(file.readFloats(values.data(), count), 4ull * count);
    for (std::uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(values[i], static_cast<float>(i) * 0.5f) << i;
    // The last value ended exactly at the file's end, and only a read beyond it sets the end
    // state.
    EXPECT_FALSE(file.atEnd());
    EXPECT_EQ(file.remaining(), 0u);
}

TEST_F(FileResourceTest, SeekMovesFromEachOriginAndBackwards) {
    qz::FileResource file(write({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}), 0);
    std::uint32_t value = 0;
    file.readValue(&value, 4);
    file.readValue(&value, 4);
    EXPECT_EQ(file.remaining(), 4u);
    // Offset 8 goes back to 4, where the 2 is stored; below, 4 before the end of 12 bytes is
    // offset 8, the 3.
    file.seek(-4, qz::Current);
    file.readValue(&value, 4);
    EXPECT_EQ(value, 2u);
    file.seek(-4, qz::End);
    file.readValue(&value, 4);
    EXPECT_EQ(value, 3u);
    file.seek(0, qz::Begin);
    file.readValue(&value, 4);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(file.remaining(), 8u);
}

TEST_F(FileResourceTest, SeekDoesNothingOnAFailedStreamAndARefusedMoveFailsIt) {
    {
        qz::FileResource file(write({1, 0, 0, 0}), 0);
        std::uint32_t value = 0;
        file.readValue(&value, 4);
        file.readValue(&value, 4); // past the end: end-of-file and failed
        ASSERT_TRUE(file.atEnd());
        // Unlike rewind(), seek() does not clear the failure, so even a move to a valid offset is
        // ignored.
        file.seek(0, qz::Begin);
        EXPECT_TRUE(file.atEnd());
        value = 7;
        file.readValue(&value, 4);
        EXPECT_EQ(value, 7u);
    }
    {
        qz::FileResource file(write({1, 0, 0, 0, 2, 0, 0, 0}), 0);
        file.seek(-100, qz::Current); // before the start of the file
        // The stream has failed without reaching its end, so atEnd() alone does not reveal it; the
        // unchanged value and the zero remaining() do.
        EXPECT_FALSE(file.atEnd());
        std::uint32_t value = 9;
        file.readValue(&value, 4);
        EXPECT_EQ(value, 9u);
        EXPECT_EQ(file.remaining(), 0u);
    }
}

// Back at the start with every state cleared: from the disk after the end was seen, from the
// buffer while it still holds the file's first block.
TEST_F(FileResourceTest, RewindReadsFromTheStartAgainAndKeepsAHeldFirstBlock) {
    const struct {
        std::uint32_t values;
        std::uint32_t readBefore; // values read before the rewind, one past the end at most
        bool diskAgain;
    } cases[] = {{40000, 40001, true}, {40000, 3, false}, {2, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.values) + " values, " + std::to_string(c.readBefore) +
                     " read");
        // A disk that never fails, read in blocks.
        qztest::FailingDisk::Counts counts;
        const std::vector<std::uint8_t> bytes = countingValues(c.values);
        // The failure point lies one byte past the data, so it is never reached.
        qz::FileResource file("counted.bin", std::make_unique<qztest::FailingDisk>(
                                                 bytes, bytes.size() + 1, bytes.size(), counts));
        std::uint32_t value = 0;
        for (std::uint32_t i = 0; i < c.readBefore; ++i)
            file.readValue(&value, 4);
        ASSERT_EQ(file.atEnd(), c.readBefore > c.values);
        const int readsBefore = counts.reads;

        EXPECT_TRUE(file.rewind());
        EXPECT_FALSE(file.atEnd());
        EXPECT_EQ(file.remaining(), 4u * c.values);
        file.readValue(&value, 4);
        EXPECT_EQ(value, 1u);
        // Compared after one value only, because the loop below may have to go to the disk again
        // in the 160000-byte file.
        EXPECT_EQ(counts.reads > readsBefore, c.diskAgain);
        for (std::uint32_t i = 1; i < c.values; ++i)
            file.readValue(&value, 4);
        EXPECT_EQ(value, c.values);
        EXPECT_FALSE(file.atEnd());
        file.readValue(&value, 4);
        EXPECT_TRUE(file.atEnd());
    }
}

TEST_F(FileResourceTest, ReverseBytesReversesBuffersOfAnyLength) {
    std::uint8_t four[4] = {1, 2, 3, 4};
    qz::FileResource::reverseBytes(four, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(four, four + 4), (std::vector<std::uint8_t>{4, 3, 2, 1}));
    std::uint8_t three[3] = {1, 2, 3};
    qz::FileResource::reverseBytes(three, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(three, three + 3), (std::vector<std::uint8_t>{3, 2, 1}));
    std::uint8_t one = 0x5A;
    qz::FileResource::reverseBytes(&one, 1);
    EXPECT_EQ(one, 0x5A);
}

TEST_F(FileResourceTest, MissingFileIsNotOpenAndItsDebugLineIsFiltered) {
    const std::string path = dir.file("missing.pc");
    std::string out = qzpc::captureOutput([&] {
        qz::FileResource file(path, 0);
        EXPECT_FALSE(file.isOpen());
        EXPECT_FALSE(file.swapBytes);
        EXPECT_EQ(file.path, path);
        std::uint32_t value = 5;
        file.readValue(&value, 4);
        EXPECT_EQ(value, 5u);
        qz::PointCloudBinaryReader reader(path);
        EXPECT_FALSE(reader.isOpen());
    });
    // Both failed opens, the direct one and the reader's, must leave the captured output empty.
    EXPECT_EQ(out, "");
}

TEST_F(FileResourceTest, WriteModeCreatesOrTruncates) {
    const std::string path = write({1, 2, 3});
    {
        qz::FileResource file(path, 1);
        EXPECT_TRUE(file.isOpen());
        EXPECT_EQ(file.mode, 1);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    const std::string fresh = dir.file("fresh.bin");
    { qz::FileResource file(fresh, 1); }
    // Opening and closing without a write is enough to create the file.
    EXPECT_TRUE(std::filesystem::exists(fresh));
}

} // namespace
