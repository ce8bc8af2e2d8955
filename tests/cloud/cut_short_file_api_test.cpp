// Binary files that end before their records do: a host gets exactly the samples the file holds,
// and one "Unexpected end of file" line for the record it ends inside or for a count it promised
// but did not deliver.
#include "QZPointCloudLib.h"

#include "common/TestDirectory.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kRecords = 4;
constexpr std::size_t kValueCount = 3;
constexpr std::size_t kRecordSize = 32 + 4 * kValueCount;

// Samples along x at 0, 1, 2, 3, each with values (i, 10 + i, 20 + i).
qzwrite::Cloud fourSampleCloud() {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(kValueCount);
    for (std::size_t i = 0; i < kRecords; ++i) {
        qzwrite::Sample s;
        s.position[0] = float(i);
        s.index = std::uint32_t(i);
        s.values = {float(i), 10.0f + float(i), 20.0f + float(i)};
        cloud.samples.push_back(s);
    }
    return cloud;
}

struct Loaded {
    QZCloud* cloud = nullptr;
    std::string out;
    ~Loaded() { QZDestroyCloud(cloud); }
};

// A tolerance of 2 lets every normal pass, the zero normal of a sample the file did not
// finish included.
constexpr float kAnyNormal = 2.0f;

// Whether the cloud holds a sample at record i's place, and then that it has exactly record i's
// values: the nearest lookup there, with a reach well below the spacing.
bool holdsRecord(QZCloud* cloud, std::size_t i) {
    const QZVec3 at{float(i), 0, 0}, up{0, 0, 1};
    float values[kValueCount] = {-1, -1, -1};
    if (!QZGetNearestPointValue(cloud, &at, &up, kAnyNormal, 0.25f, values)) return false;
    EXPECT_EQ(values[0], float(i));
    EXPECT_EQ(values[1], 10.0f + float(i));
    EXPECT_EQ(values[2], 20.0f + float(i));
    return true;
}

// Places of records 0 to upTo + 1 where the cloud holds a sample.
std::size_t samplesHeld(QZCloud* cloud, std::size_t upTo) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < upTo + 2; ++i)
        if (holdsRecord(cloud, i)) ++n;
    return n;
}

class CutShortFile : public testing::Test {
protected:
    void load(const std::vector<std::uint8_t>& bytes, Loaded& result) {
        qzwrite::writeFile(path, bytes);
        result.out = qzpc::captureOutput([&] { result.cloud = QZCreateCloud(path.c_str()); });
    }
    std::string reading() const { return "[INFO]     Reading file " + path + " from disk...\n"; }
    std::string endOfFile() const { return "[ERROR]    Unexpected end of file in " + path + "!\n"; }

    qztest::TestDirectory dir;
    std::string path = dir.file("cut.qzpc");
};

TEST_F(CutShortFile, EveryCutKeepsOnlyTheWholeRecordsBeforeIt) {
    const std::vector<std::uint8_t> whole = qzwrite::encodeBinary(fourSampleCloud());
    const std::size_t body = whole.size() - kRecords * kRecordSize;

    struct Case {
        std::size_t size;    // bytes of the file kept
        std::size_t records; // whole records among them
    };
    std::vector<Case> cases;
    // Every length inside the last record, from its first byte to one short of its end.
    for (std::size_t k = 1; k < kRecordSize; ++k)
        cases.push_back({body + (kRecords - 1) * kRecordSize + k, kRecords - 1});
    // Inside the first record, and the record boundaries themselves (the header alone included).
    for (std::size_t k : {std::size_t(1), std::size_t(8), kRecordSize - 1})
        cases.push_back({body + k, 0});
    for (std::size_t r = 0; r < kRecords; ++r)
        cases.push_back({body + r * kRecordSize, r});

    for (const Case& c : cases) {
        SCOPED_TRACE("file of " + std::to_string(c.size) + " bytes");
        Loaded result;
        load(std::vector<std::uint8_t>(whole.begin(), whole.begin() + long(c.size)), result);
        ASSERT_NE(result.cloud, nullptr) << result.out;
        EXPECT_EQ(result.out, reading() + endOfFile());
        EXPECT_EQ(samplesHeld(result.cloud, kRecords), c.records);
        for (std::size_t i = 0; i < c.records; ++i)
            EXPECT_TRUE(holdsRecord(result.cloud, i)) << "record " << i;
        // Around the origin only record 0 contributes: no sample with zero values beside it.
        const QZVec3 origin{0, 0, 0}, up{0, 0, 1};
        float values[kValueCount] = {-1, -1, -1};
        QZGetFilteredPointValue(result.cloud, &origin, &up, kAnyNormal, 0.5f, 1, values);
        EXPECT_EQ(values[1], c.records > 0 ? 10.0f : 0.0f);
    }
}

TEST_F(CutShortFile, ACountBeyondTheRecordsAddsNothingAndIsReported) {
    for (std::uint32_t beyond : {1u, 2u, 10u}) {
        SCOPED_TRACE("point count + " + std::to_string(beyond));
        qzwrite::Cloud cloud = fourSampleCloud();
        cloud.header.pointCount = std::uint32_t(kRecords) + beyond;
        Loaded result;
        load(qzwrite::encodeBinary(cloud), result);
        ASSERT_NE(result.cloud, nullptr) << result.out;
        EXPECT_EQ(result.out, reading() + endOfFile());
        EXPECT_EQ(samplesHeld(result.cloud, kRecords), kRecords);
    }
}

TEST_F(CutShortFile, AWholeFileAndACountBelowTheRecordsLogNoError) {
    for (std::uint32_t count : {std::uint32_t(kRecords), std::uint32_t(kRecords - 1)}) {
        SCOPED_TRACE("point count " + std::to_string(count));
        qzwrite::Cloud cloud = fourSampleCloud();
        cloud.header.pointCount = count;
        Loaded result;
        load(qzwrite::encodeBinary(cloud), result);
        ASSERT_NE(result.cloud, nullptr) << result.out;
        EXPECT_EQ(result.out, reading());
        EXPECT_EQ(samplesHeld(result.cloud, kRecords), count);
    }
}

} // namespace
