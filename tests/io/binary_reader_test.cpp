/*
 * Builds binary cloud files byte by byte or through the qzwrite encoder, reads them back and
 * compares the fields together with the complete log text. The fixture writes the file at its
 * path, then readHeader() reads the header alone or readCloud() fills a cloud; both return what
 * was logged, so an unexpected message fails a test just as a wrong value does. The first tests
 * cover the header, the next ones whole clouds with warnings, wrong record sizes and cut files,
 * and the last runs a table of sample kinds through the same cloud loop.
 */
#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "io/PointCloudBinaryReader.h"
#include "io/PointCloudHeader.h"
#include "io/SampleKinds.h"

#include "common/BinaryReaderFixture.h"
#include "common/KindCloud.h"
#include "common/LittleEndianBytes.h"
#include "common/ReadExpectations.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using qztest::Bytes;
using qztest::expectVariable;
using qztest::expectVec;
using qztest::KindCloud;
using qztest::PointCloudBinaryReaderTest;
using qztest::recordAt;

// Compares exactly, without a tolerance, since the floats pass through the file bit for bit.
// ASSERT_NE leaves only this helper when the sample is of another kind; the calling test goes on.
void expectSample(const qz::PointSample* sample, const qzwrite::Sample& expected) {
    const auto* s = dynamic_cast<const qz::FloatArrayPointSample*>(sample);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->position.x, expected.position[0]);
    EXPECT_EQ(s->position.y, expected.position[1]);
    EXPECT_EQ(s->position.z, expected.position[2]);
    EXPECT_EQ(s->index, expected.index);
    EXPECT_EQ(s->normal.x, expected.normal[0]);
    EXPECT_EQ(s->normal.y, expected.normal[1]);
    EXPECT_EQ(s->normal.z, expected.normal[2]);
    // Measured against the number of values, not the expected sample's own size field, which some
    // tests set wrong on purpose.
    EXPECT_EQ(s->size, expected.values.size());
    EXPECT_EQ(s->values, expected.values);
}

// The fields in order take 4 + 32 + 32 + 4 + 4 + 24 + 64 + 12 = 176 bytes, and each variable
// definition takes 32 + 4 + 4 = 40. A text fills its whole 32-byte field, however short it is, so
// the numbers after it stay at fixed offsets.
TEST_F(PointCloudBinaryReaderTest, HeaderFieldsAreReadAtTheirOffsets) {
    Bytes b;
    b.u32(1).text("QZ Point Cloud");
    b.text("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"); // 32 characters, no NUL
    b.u32(0x07000000u);                         // bytes 00 00 00 07: not read big-endian
    b.u32(0x01020304u);
    // The box corners become 1 to 6 and the matrix 10 to 25, so no two of these floats are equal
    // and a swapped or shifted field is noticed.
    b.floats(1.0f, 6).floats(10.0f, 16);
    b.u32(2).u32(44).u32(2);
    b.text("position").u32(7).u32(3);
    b.text("values").u32(7).u32(0xDEADBEEFu);
    ASSERT_EQ(b.data.size(), 176u + 80u);
    write(b.data);

    qz::PointCloudHeader h;
    EXPECT_EQ(readHeader(h), "");
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.version, 1u);
    EXPECT_EQ(qz::fieldText(h.description), "QZ Point Cloud");
    // Without a NUL the text ends at the field's 32 characters; it must not run on into typeId.
    EXPECT_EQ(qz::fieldText(h.type), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(h.typeId, 0x07000000u);
    EXPECT_EQ(h.compression, 0x01020304u);
    EXPECT_EQ(h.boundingBoxMinCorner.x, 1.0f);
    EXPECT_EQ(h.boundingBoxMinCorner.y, 2.0f);
    EXPECT_EQ(h.boundingBoxMinCorner.z, 3.0f);
    EXPECT_EQ(h.boundingBoxMaxCorner.x, 4.0f);
    EXPECT_EQ(h.boundingBoxMaxCorner.y, 5.0f);
    EXPECT_EQ(h.boundingBoxMaxCorner.z, 6.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(h.objectToWorldMatrix[i], 10.0f + static_cast<float>(i)) << i;
    EXPECT_EQ(h.pointCount, 2u);
    EXPECT_EQ(h.pointSize, 44u);
    EXPECT_EQ(h.variableCount, 2u);
    ASSERT_EQ(h.variableDefinitions.size(), 2u);
    expectVariable(h.variableDefinitions[0], "position", 7, 3);
    expectVariable(h.variableDefinitions[1], "values", 7, 0xDEADBEEFu);
}

struct SignatureCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool valid;
};

// Just the first 36 bytes of a header: 4 of version and the 32-byte description field, which is
// all the signature check needs.
std::vector<std::uint8_t> signature(std::uint32_t version, std::string_view description) {
    Bytes b;
    b.u32(version).text(description);
    return b.data;
}

// A whole header of 176 bytes with no variable definitions. typeId is 7, and the floats cover the
// box (6) and the matrix (16).
std::vector<std::uint8_t> fullHeader(std::uint32_t version, std::string_view description) {
    Bytes b;
    b.u32(version)
        .text(description)
        .text("t")
        .u32(7)
        .u32(0)
        .floats(0, 6 + 16)
        .u32(0)
        .u32(44)
        .u32(0);
    return b.data;
}

TEST_F(PointCloudBinaryReaderTest, ValidOnlyWithVersionZeroOrOneAndTheExactSignatureText) {
    using namespace std::string_view_literals;
    std::vector<std::uint8_t> cut = fullHeader(1, "QZ Point Cloud");
    // A file cut at 18 bytes has the version and the 14 characters but not the rest of the field,
    // and one of 35 lacks a single byte; both must fail, so the check needs the full 36. The sv
    // suffix keeps the characters after the embedded NUL, which a plain literal would lose on its
    // way into a string_view.
    const SignatureCase cases[] = {
        {"version 1", fullHeader(1, "QZ Point Cloud"), true},
        {"version 0", fullHeader(0, "QZ Point Cloud"), true},
        {"NUL then filler", fullHeader(1, "QZ Point Cloud\0filler bytes ~~~~"sv), true},
        {"signature only, 36 bytes", signature(1, "QZ Point Cloud"), true},
        {"version 2", fullHeader(2, "QZ Point Cloud"), false},
        {"version 0x80000000", fullHeader(0x80000000u, "QZ Point Cloud"), false},
        {"version 0xFFFFFFFF", fullHeader(0xFFFFFFFFu, "QZ Point Cloud"), false},
        {"another character after the text", fullHeader(1, "QZ Point Cloudx"), false},
        {"text cut short", fullHeader(1, "QZ Point Clou"), false},
        {"32 characters without NUL", fullHeader(1, "QZ Point CloudQZ Point CloudQZ Po"), false},
        {"empty description", fullHeader(1, ""), false},
        {"empty file", {}, false},
        {"18 bytes: the text without its NUL", {cut.begin(), cut.begin() + 18}, false},
        {"35 bytes", {cut.begin(), cut.begin() + 35}, false},
    };
    for (const SignatureCase& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.bytes);
        qz::PointCloudHeader h;
        h.typeId = 123; // not read when the signature fails
        const std::string out = readHeader(h);
        EXPECT_EQ(h.valid, c.valid);
        EXPECT_EQ(out, c.valid ? "" : notValid());
        if (!c.valid) {
            EXPECT_EQ(h.typeId, 123u);
        } else if (c.bytes.size() == 176) {
            // Asked of the full headers only; the valid 36-byte file ends before this field.
            EXPECT_EQ(h.typeId, 7u);
        }
    }
}

TEST_F(PointCloudBinaryReaderTest, HeaderCutAfterTheSignatureKeepsWhatWasThere) {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    cloud.header.typeId = 7;
    cloud.header.pointCount = 0x01020304u;
    cloud.header.pointSize = 0xAABBCCDDu;
    cloud.header.variables.clear();
    std::vector<std::uint8_t> bytes = qzwrite::encodeBinary(cloud);
    // pointSize starts at offset 168, so the cut leaves its bytes DD CC. They land in the low half
    // of a field that was zero, giving 0x0000CCDD; variableCount at 172 is never reached and stays
    // 0.
    bytes.resize(170); // two bytes into pointSize
    write(bytes);

    qz::PointCloudHeader h;
    EXPECT_EQ(readHeader(h), "");
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.typeId, 7u);
    EXPECT_EQ(h.pointCount, 0x01020304u);
    EXPECT_EQ(h.pointSize, 0x0000CCDDu);
    EXPECT_EQ(h.variableCount, 0u);
    EXPECT_TRUE(h.variableDefinitions.empty());
}

TEST_F(PointCloudBinaryReaderTest, HeaderOnlyFileGivesAnEmptyCloudAndNoMessage) {
    qzwrite::Cloud cloud;
    write(qzwrite::encodeBinary(cloud));
    ASSERT_EQ(qzwrite::encodeBinary(cloud).size(), 176u);

    qz::PointCloudHeader h;
    EXPECT_EQ(readHeader(h), "");
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.typeId, 7u);
    EXPECT_TRUE(h.variableDefinitions.empty());

    qz::FloatArrayPointCloud pc(3);
    // With no records announced the loop has nothing to read past the header, so there is no
    // end-of-file error.
    EXPECT_EQ(readCloud(pc), "");
    EXPECT_TRUE(pc.samples.empty());
}

TEST_F(PointCloudBinaryReaderTest, WellFormedCloudIsReadInFull) {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    for (int i = 0; i < 16; ++i)
        cloud.header.matrix[i] = 100.0f + static_cast<float>(i);
    cloud.samples = {recordAt(1, 10, {0.5f, 1.5f, 2.5f}), recordAt(-7, 0xFFFFFFFFu, {3, 4, 5}),
                     recordAt(20, 0, {-1, -2, -3})};
    write(qzwrite::encodeBinary(cloud));

    qz::FloatArrayPointCloud pc(3);
    EXPECT_EQ(readCloud(pc), "");
    ASSERT_EQ(pc.samples.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        expectSample(pc.samples[i], cloud.samples[i]);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pc.objectToWorld[i], 100.0f + static_cast<float>(i)) << i; // not transposed
    // recordAt() puts z two above its base, so the highest z is 20 + 2, while the lowest x is the
    // base -7.
    EXPECT_EQ(pc.boundingBox.min.x, -7.0f);
    EXPECT_EQ(pc.boundingBox.max.z, 22.0f);
    EXPECT_EQ(pc.octree, nullptr);
}

TEST_F(PointCloudBinaryReaderTest, VersionZeroWarnsTwiceAndReadsOn) {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(2);
    // Version 0 passes the signature check, unlike 2 and above, but differs from the current 1 and
    // so earns the two warnings.
    cloud.header.version = 0;
    cloud.samples = {recordAt(1, 1, {1, 2}), recordAt(2, 2, {3, 4})};
    write(qzwrite::encodeBinary(cloud));

    qz::FloatArrayPointCloud pc(2);
    EXPECT_EQ(readCloud(pc), warningLine("Point could file " + path +
                                         " is from another version (version = 0 | current version "
                                         "= 1)") +
                                 warningLine("File might not be read correctly"));
    ASSERT_EQ(pc.samples.size(), 2u);
    expectSample(pc.samples[1], cloud.samples[1]);
}

TEST_F(PointCloudBinaryReaderTest, OtherKindWarnsOnceAndStillFillsTheCloudsKind) {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(1);
    // Float-array files carry 7 here; with 0 the file claims another kind, but the records' bytes
    // are unchanged, so reading them by the cloud's own kind still gives the right values.
    cloud.header.typeId = 0;
    cloud.samples = {recordAt(1, 1, {1}), recordAt(2, 2, {2})};
    write(qzwrite::encodeBinary(cloud));

    qz::FloatArrayPointCloud pc(1);
    EXPECT_EQ(readCloud(pc), warningLine("Point samples in file " + path +
                                         " is of a different type, sample data will "
                                         "not be read correctly"));
    ASSERT_EQ(pc.samples.size(), 2u);
    expectSample(pc.samples[0], cloud.samples[0]);
    expectSample(pc.samples[1], cloud.samples[1]);
}

TEST_F(PointCloudBinaryReaderTest, InvalidHeaderIsLoggedTwiceAndLeavesTheCloudAlone) {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(1);
    cloud.header.version = 2;
    cloud.header.matrix[1] = 9.0f;
    cloud.samples = {recordAt(1, 1, {1})};
    write(qzwrite::encodeBinary(cloud));

    qz::FloatArrayPointCloud pc(1);
    // Reading the header logs the line once, as in the signature tests, and the cloud read that
    // finds the header invalid logs it again.
    EXPECT_EQ(readCloud(pc), notValid() + notValid());
    EXPECT_TRUE(pc.samples.empty());
    // The file has 9 here. The cloud keeps its identity matrix, so nothing of a rejected header
    // may be copied into it.
    EXPECT_EQ(pc.objectToWorld[1], 0.0f);
    EXPECT_EQ(pc.objectToWorld[0], 1.0f);
}

TEST_F(PointCloudBinaryReaderTest, RecordOfAnotherSizeIsDroppedAndTheNextReadFromItsBoundary) {
    struct Case {
        const char* name;
        std::uint32_t size; // size field of the first record; its slot holds 3 floats
        std::uint64_t read; // nominal bytes the first record is read as
    };
    // A record is read as 32 + 4 x size bytes: size 2 gives 40 of the 44, so the reader skips 4
    // forward; size 4 gives 48, taking the next record's first float as a value, so it goes back
    // 4.
    const Case cases[] = {{"size 2: forward by 4", 2, 40}, {"size 4: back by 4", 4, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
        ASSERT_EQ(cloud.header.pointSize.value_or(32 + 4 * 3), 44u);
        cloud.samples = {recordAt(1, 1, {1, 2, 3}), recordAt(5, 5, {5, 6, 7}),
                         recordAt(9, 9, {9, 10, 11})};
        // Changed after the values are set, so the slot still holds three floats and the later
        // records keep their places.
        cloud.samples[0].size = c.size;
        write(qzwrite::encodeBinary(cloud));

        qz::FloatArrayPointCloud pc(3);
        EXPECT_EQ(readCloud(pc), mismatch(44, c.read));
        ASSERT_EQ(pc.samples.size(), 2u);
        expectSample(pc.samples[0], cloud.samples[1]);
        expectSample(pc.samples[1], cloud.samples[2]);
    }
}

// Thousands of records, so that some begin in one read buffer and end in the next, with records
// of another size among them: whether a record is decoded whole or field by field, every sample
// comes out the same and every mismatch is dropped from its own boundary.
TEST_F(PointCloudBinaryReaderTest, LongFilesReadTheSameAcrossBufferBordersAndMismatches) {
    // Records of 36, 44 and 52 bytes, none a power of two, so over 4000 of them the buffer borders
    // fall at differing places within a record.
    for (std::uint32_t valueCount : {1u, 3u, 5u}) {
        SCOPED_TRACE(valueCount);
        qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(valueCount);
        std::vector<std::size_t> kept;
        std::string expectedLog;
        const std::uint32_t pointSize = 32 + 4 * valueCount;
        for (std::uint32_t i = 0; i < 4000; ++i) {
            std::vector<float> values;
            for (std::uint32_t v = 0; v < valueCount; ++v)
                values.push_back(float(i) + 0.25f * float(v));
            cloud.samples.push_back(recordAt(float(i) * 0.5f, 7 * i, values));
            cloud.samples.back().normal[2] = -float(i);
            // Records 5, 102, 199 and so on up to 3982, 42 in all, alternately short and long.
            // Good ones follow the last, so its extra 4 bytes are still inside the file.
            if (i % 97 == 5) {
                // A size field one too small or one too large: read as 4 bytes less or more.
                const bool less = (i / 97) % 2 == 0;
                // With one value per sample the short form has size 0, a record with no values at
                // all.
                cloud.samples.back().size = less ? valueCount - 1 : valueCount + 1;
                expectedLog += mismatch(pointSize, less ? pointSize - 4 : pointSize + 4);
            } else {
                kept.push_back(i);
            }
        }
        write(qzwrite::encodeBinary(cloud));

        qz::FloatArrayPointCloud pc(valueCount);
        EXPECT_EQ(readCloud(pc), expectedLog);
        ASSERT_EQ(pc.samples.size(), kept.size());
        // Maps the k-th sample read back to its place in the file, since dropped records leave no
        // gap in the cloud.
        for (std::size_t k = 0; k < kept.size(); ++k)
            expectSample(pc.samples[k], cloud.samples[kept[k]]);
    }
}

TEST_F(PointCloudBinaryReaderTest, PointCountBeyondTheRecordsAddsNoSampleTheFileLacks) {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    cloud.samples = {recordAt(1, 1, {1, 2, 3}), recordAt(2, 2, {4, 5, 6})};
    for (std::uint32_t extra : {1u, 2u, 1000u}) {
        SCOPED_TRACE(extra);
        cloud.header.pointCount = 2 + extra;
        write(qzwrite::encodeBinary(cloud));

        qz::FloatArrayPointCloud pc(3);
        // The read of the first missing record meets the end of the file: it is dropped and
        // reported once, whatever the count promised.
        EXPECT_EQ(readCloud(pc), endOfFile());
        ASSERT_EQ(pc.samples.size(), 2u);
        expectSample(pc.samples[0], cloud.samples[0]);
        expectSample(pc.samples[1], cloud.samples[1]);
    }
}

TEST_F(PointCloudBinaryReaderTest, RecordCutByTheEndOfTheFileIsDropped) {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    // 1.1f has non-zero low bytes, so a half-read last value would differ from both the original
    // and zero.
    cloud.samples = {recordAt(1, 1, {1, 2, 3}), recordAt(2, 2, {4, 5, 1.1f})};
    std::vector<std::uint8_t> bytes = qzwrite::encodeBinary(cloud);
    bytes.resize(bytes.size() - 2); // the upper half of the last float is missing
    write(bytes);

    qz::FloatArrayPointCloud pc(3);
    EXPECT_EQ(readCloud(pc), endOfFile());
    ASSERT_EQ(pc.samples.size(), 1u);
    expectSample(pc.samples[0], cloud.samples[0]);
}

void expectColor(const qz::Color& c, float first) {
    EXPECT_EQ(c.r, first);
    EXPECT_EQ(c.g, first + 1);
    EXPECT_EQ(c.b, first + 2);
}

void expectFloats(const std::vector<float>& values, float first, std::size_t count) {
    // Stops here on a wrong length, as the loop below would otherwise index past the end.
    ASSERT_EQ(values.size(), count);
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(values[i], first + static_cast<float>(i)) << i;
}

// One record per kind, read into a KindCloud so that every kind's visit runs in the cloud loop
// (a record is added only when its nominal size equals the point size). Every float is `base` +
// its word number within the record, so that a field read at the wrong offset shows at once.
struct KindCase {
    const char* name;
    // In bytes; serves as the header's point size, so a kind that reads more or less than this
    // gets its samples dropped.
    std::uint32_t recordSize;
    std::function<qz::PointSample*()> make;
    // Appends one record. An integer word takes a number of its own but still counts in the
    // numbering, so the float after it is base + 4 when it was word 3.
    std::function<void(Bytes&, float)> write;
    std::function<void(const qz::PointSample&, float)> check;
};

std::vector<KindCase> kindCases() {
    std::vector<KindCase> cases;
    cases.push_back({"PointSample", 12, [] { return new qz::PointSample; },
                     [](Bytes& b, float base) { b.floats(base, 3); },
                     [](const qz::PointSample& s, float base) { expectVec(s.position, base); }});
    cases.push_back({"FloatArrayPointSample", 40,
                     [] {
                         // Preset to five values, while the record holds two: 32 + 4 x 2 = 40
                         // bytes. The file's size must win, and the longer buffer must not be
                         // kept.
                         auto* s = new qz::FloatArrayPointSample;
                         s->size = 5;
                         s->values.assign(5, 0.0f);
                         return s;
                     },
                     [](Bytes& b, float base) {
                         b.floats(base, 3).u32(77).floats(base + 4, 3).u32(2).floats(base + 8, 2);
                     },
                     [](const qz::PointSample& p, float base) {
                         const auto& s = dynamic_cast<const qz::FloatArrayPointSample&>(p);
                         expectVec(s.position, base);
                         EXPECT_EQ(s.index, 77u);
                         expectVec(s.normal, base + 4);
                         EXPECT_EQ(s.size, 2u);
                         expectFloats(s.values, base + 8, 2);
                         EXPECT_EQ(s.values.capacity(), 2u);
                     }});
    // The three channels are stored one after the other, not interleaved: words 8 and 9 are red,
    // 10 and 11 green, 12 and 13 blue.
    cases.push_back({"ColorArraySample", 32 + 12 * 2, [] { return new qz::ColorArraySample; },
                     [](Bytes& b, float base) {
                         b.floats(base, 3).u32(0xABCDEF01u).floats(base + 4, 3).u32(2);
                         b.floats(base + 8, 6);
                     },
                     [](const qz::PointSample& p, float base) {
                         const auto& s = dynamic_cast<const qz::ColorArraySample&>(p);
                         expectVec(s.position, base);
                         EXPECT_EQ(s.index, 0xABCDEF01u);
                         expectVec(s.normal, base + 4);
                         EXPECT_EQ(s.size, 2u);
                         expectFloats(s.redValues, base + 8, 2);
                         expectFloats(s.greenValues, base + 10, 2);
                         expectFloats(s.blueValues, base + 12, 2);
                     }});
    // 3 + 3 + 1 + 1 + 3 + 3 words and five arrays of nine make 59 floats, 236 bytes. No count is
    // stored in the record.
    cases.push_back({"GradientColorSample", 236, [] { return new qz::GradientColorSample; },
                     [](Bytes& b, float base) { b.floats(base, 59); },
                     [](const qz::PointSample& p, float base) {
                         const auto& s = dynamic_cast<const qz::GradientColorSample&>(p);
                         expectVec(s.position, base);
                         expectVec(s.normal, base + 3);
                         EXPECT_EQ(s.bias, base + 6);
                         EXPECT_EQ(s.radius, base + 7);
                         expectVec(s.uGrad, base + 8);
                         expectVec(s.vGrad, base + 11);
                         expectFloats(s.redValues, base + 14, 9);
                         expectFloats(s.greenValues, base + 23, 9);
                         expectFloats(s.blueValues, base + 32, 9);
                         expectFloats(s.uGradValues, base + 41, 9);
                         expectFloats(s.vGradValues, base + 50, 9);
                     }});
    cases.push_back(
        {"IndexSample", 28, [] { return new qz::IndexSample; },
         [](Bytes& b, float base) { b.floats(base, 3).u32(0x80000001u).floats(base + 4, 3); },
         [](const qz::PointSample& p, float base) {
             const auto& s = dynamic_cast<const qz::IndexSample&>(p);
             expectVec(s.position, base);
             // The high bit must survive, so the index has to be read as raw bits.
             EXPECT_EQ(s.index, 0x80000001u);
             expectVec(s.normal, base + 4);
         }});
    cases.push_back({"VectorSample", 24,
                     [] {
                         auto* s = new qz::VectorSample;
                         // Starts with three vectors, although the record holds one; the read must
                         // cut it down.
                         s->vector.resize(3);
                         return s;
                     },
                     [](Bytes& b, float base) { b.floats(base, 6); },
                     [](const qz::PointSample& p, float base) {
                         const auto& s = dynamic_cast<const qz::VectorSample&>(p);
                         expectVec(s.position, base);
                         ASSERT_EQ(s.vector.size(), 1u);
                         expectVec(s.vector[0], base + 3);
                     }});
    // Nine floats and one integer make 40 bytes, the same as the float-array record above, so the
    // size check alone cannot tell these two kinds apart.
    cases.push_back({"IrradianceSample", 40, [] { return new qz::IrradianceSample; },
                     [](Bytes& b, float base) { b.floats(base, 9).u32(123456u); },
                     [](const qz::PointSample& p, float base) {
                         const auto& s = dynamic_cast<const qz::IrradianceSample&>(p);
                         expectVec(s.position, base);
                         expectVec(s.normal, base + 3);
                         expectColor(s.irradiance, base + 6);
                         EXPECT_EQ(s.numSamples, 123456u);
                     }});
    cases.push_back({"PhotonSample", 48, [] { return new qz::PhotonSample; },
                     [](Bytes& b, float base) { b.floats(base, 12); },
                     [](const qz::PointSample& p, float base) {
                         const auto& s = dynamic_cast<const qz::PhotonSample&>(p);
                         expectVec(s.position, base);
                         expectVec(s.normal, base + 3);
                         expectVec(s.incident, base + 6);
                         expectColor(s.flux, base + 9);
                     }});
    cases.push_back({"IrradianceCacheSample", 56, [] { return new qz::IrradianceCacheSample; },
                     [](Bytes& b, float base) { b.floats(base, 14); },
                     [](const qz::PointSample& p, float base) {
                         const auto& s = dynamic_cast<const qz::IrradianceCacheSample&>(p);
                         expectVec(s.position, base);
                         expectVec(s.normal, base + 3);
                         EXPECT_EQ(s.value, base + 6);
                         expectVec(s.rGrad, base + 7);
                         expectVec(s.tGrad, base + 10);
                         EXPECT_EQ(s.radius, base + 13);
                     }});
    // 18 floats and one byte: 73 bytes, with no padding after the last one.
    cases.push_back({"AnimatedIrradianceCacheSample", 73,
                     [] { return new qz::AnimatedIrradianceCacheSample; },
                     [](Bytes& b, float base) { b.floats(base, 18).byte(0xF0); },
                     [](const qz::PointSample& p, float base) {
                         const auto& s = dynamic_cast<const qz::AnimatedIrradianceCacheSample&>(p);
                         expectVec(s.position, base);
                         expectVec(s.normal, base + 3);
                         expectColor(s.value, base + 6);
                         expectVec(s.rGrad, base + 9);
                         expectVec(s.tGrad, base + 12);
                         EXPECT_EQ(s.radius, base + 15);
                         EXPECT_EQ(s.time, base + 16);
                         EXPECT_EQ(s.animdist, base + 17);
                         // 0xF0 read as a signed byte: 240 - 256 = -16.
                         EXPECT_EQ(s.depth, -16);
                     }});
    return cases;
}

TEST_F(PointCloudBinaryReaderTest, EveryKindReadsItsFieldsAtTheirOffsetsAndItsNominalSize) {
    for (const KindCase& c : kindCases()) {
        SCOPED_TRACE(c.name);
        // Two records back to back: the second starts right after the first's nominal size
        // (73 bytes for the animated kind, so not on a 4-byte boundary).
        qzwrite::Cloud header;
        // The same id for every kind; KindCloud must accept it without the warning about a
        // different type, as the log is expected to be empty.
        header.header.typeId = 0;
        header.header.pointCount = 2;
        header.header.pointSize = c.recordSize;
        Bytes b;
        b.append(qzwrite::encodeBinary(header));
        // The longest record numbers its words 0 to 58, so bases 1 and 500 give ranges that cannot
        // overlap, and a sample read from the wrong record is noticed.
        c.write(b, 1.0f);
        c.write(b, 500.0f);
        // Confirms that the hand-written record really has recordSize bytes before the reader is
        // judged by it.
        ASSERT_EQ(b.data.size(), 176u + 2 * c.recordSize);
        write(b.data);

        KindCloud cloud(c.make);
        EXPECT_EQ(readCloud(cloud), "");
        ASSERT_EQ(cloud.samples.size(), 2u);
        c.check(*cloud.samples[0], 1.0f);
        c.check(*cloud.samples[1], 500.0f);

        // A point size one byte larger shows the nominal size the record was read as.
        header.header.pointCount = 1;
        // The slot is now one byte longer than the record, and the file ends one byte before the
        // slot does. With a single record announced nothing is read after that, so the mismatch is
        // the only message.
        header.header.pointSize = c.recordSize + 1;
        Bytes wide;
        wide.append(qzwrite::encodeBinary(header));
        c.write(wide, 1.0f);
        write(wide.data);
        KindCloud dropped(c.make);
        EXPECT_EQ(readCloud(dropped), mismatch(c.recordSize + 1, c.recordSize));
        EXPECT_TRUE(dropped.samples.empty());
    }
}

} // namespace
