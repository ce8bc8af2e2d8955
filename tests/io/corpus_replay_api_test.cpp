// Every kept input of the file fuzz targets, loaded again through the exported functions: the
// seed corpora (fuzz/corpus) and every input that ever failed (tests/corpus). Each must load or
// be refused without a crash, a leak or an overrun, answer lookups inside its result buffer,
// and stay within the time and memory that the library promises.
#include "QZPointCloudLib.h"

#include "common/CorpusFiles.h"
#include "common/PeakMemory.h"
#include "qzpc/OutputCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSourceRoot = qztest::sourceRoot();

// The promise, with a margin: peak memory growth of a load at most kFixedBytes plus the ratio
// times the file size (binary files measure below 10; XML files below 64 times the document as
// parsed, which the XInclude budget lets grow to about 8 times the file), and no load longer
// than the fuzzers' time-out.
[[maybe_unused]] constexpr std::uint64_t kFixedBytes = 16u << 20;
[[maybe_unused]] constexpr double kBinaryRatio = 10;
[[maybe_unused]] constexpr double kXmlRatio = 64 * 9;
constexpr double kMaxSeconds = 10;
constexpr std::int32_t kMaxResultFloats = 1 << 20;

// The lookups of the fuzz targets: a few positions, radii from nothing to everything.
void lookUp(QZCloud* cloud) {
    ASSERT_TRUE(QZIsValidCloud(cloud));
    const std::int32_t n = QZGetPointValueSize(cloud);
    ASSERT_GT(n, 0);
    if (n > kMaxResultFloats) return;
    std::vector<float> result(static_cast<std::size_t>(n));
    const float inf = std::numeric_limits<float>::infinity();
    const QZVec3 positions[] = {{0, 0, 0}, {0.5f, 0.5f, 0.5f}, {1, 1, 1}, {-1, 2, 0.25f}};
    const QZVec3 up = {0, 0, 1};
    for (const QZVec3& at : positions) {
        for (float radius : {0.0f, 0.3f, 2.0f, inf, -1.0f}) {
            std::fill(result.begin(), result.end(), -7.0f);
            if (!QZGetNearestPointValue(cloud, &at, &up, 2.5f, radius, result.data())) {
                EXPECT_EQ(result[0], -7.0f) << "a lookup that found nothing wrote its result";
            }
            QZGetFilteredPointValue(cloud, &at, &up, 2.5f, radius, 1.0f, result.data());
        }
    }
}

struct Replayed {
    int loaded = 0;
    int refused = 0;
};

Replayed replay(const fs::path& directory, bool xml) {
    Replayed replayed;
    const std::vector<fs::path> files = qztest::corpusFiles(directory);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        // The name picks the reader, so every file of a directory must name its encoding.
        EXPECT_EQ(file.extension() == ".xml", xml) << "file of the other encoding";
        const std::uint64_t size = fs::file_size(file);

        QZCloud* cloud = nullptr;
        const qztest::StepCost cost = qztest::measureStep(
            [&] { qzpc::captureOutput([&] { cloud = QZCreateCloud(file.string().c_str()); }); });

        EXPECT_LT(cost.seconds, kMaxSeconds);
#if !defined(QZ_SANITIZED_MEMORY)
        if (cost.measured) {
            const double allowed =
                double(kFixedBytes) + (xml ? kXmlRatio : kBinaryRatio) * double(size);
            EXPECT_LE(double(cost.peakGrowth), allowed)
                << "peak memory growth out of proportion to the file";
        }
#else
        (void)size;
#endif
        if (cloud) {
            ++replayed.loaded;
            lookUp(cloud);
        } else {
            ++replayed.refused;
        }
        QZDestroyCloud(cloud);
    }
    return replayed;
}

TEST(CorpusReplay, BinarySeedsLoadOrAreRefusedWithinTheBounds) {
    const Replayed r = replay(kSourceRoot / "fuzz/corpus/binary", false);
    // The seeds hold well-formed files and files that are refused.
    EXPECT_GE(r.loaded, 5);
    EXPECT_GE(r.refused, 5);
}

TEST(CorpusReplay, XmlSeedsLoadOrAreRefusedWithinTheBounds) {
    const Replayed r = replay(kSourceRoot / "fuzz/corpus/xml", true);
    EXPECT_GE(r.loaded, 5);
    EXPECT_GE(r.refused, 3);
}

TEST(CorpusReplay, BinaryFilesThatOnceFailedLoadOrAreRefusedWithinTheBounds) {
    const Replayed r = replay(kSourceRoot / "tests/corpus/binary", false);
    EXPECT_GE(r.loaded + r.refused, 1);
}

TEST(CorpusReplay, XmlFilesThatOnceFailedLoadOrAreRefusedWithinTheBounds) {
    const Replayed r = replay(kSourceRoot / "tests/corpus/xml", true);
    EXPECT_GE(r.loaded + r.refused, 1);
}

} // namespace
