// Every kept input of the PLY fuzz target read again: the seeds (fuzz/corpus/ply) and every
// input that ever failed (tests/corpus/ply), among them the crafted files that the reader once
// took far beyond their size (a header announcing 1024 vertices of 30 000 properties over a
// body of 1 KiB; an element named by 512 KiB of letters over 512 Ki entries) or quoted whole in
// a message (a header line of 1 MiB). Each must be read or refused with a PlyError, with a
// message of a few lines at most, within the peak memory the reader promises, and with no read
// longer than the fuzzer's time-out.
#include "PlyReader.h"
#include "common/CorpusFiles.h"
#include "common/PeakMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSourceRoot = qztest::sourceRoot();

// The promise, with a margin: peak memory growth of a read at most kFixedBytes plus kRatio
// times the file size (measured: at most about 4), messages of at most kMaxMessageBytes
// besides the path, and no read longer than the fuzzer's time-out.
[[maybe_unused]] constexpr std::uint64_t kFixedBytes = 16u << 20;
[[maybe_unused]] constexpr double kRatio = 6;
constexpr std::size_t kMaxMessageBytes = 200;
constexpr double kMaxSeconds = 10;

struct Replayed {
    int read = 0;
    int refused = 0;
};

Replayed replay(const fs::path& directory) {
    Replayed replayed;
    for (const fs::path& file : qztest::corpusFiles(directory)) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(file.extension(), ".ply");
        const std::uint64_t size = fs::file_size(file);

        const qztest::StepCost cost = qztest::measureStep([&] {
            try {
                const qzpc::PlyVertices vertices = qzpc::readPly(file.string());
                ++replayed.read;
                // Every value of every column is there to be read.
                for (const std::string& name : vertices.names()) {
                    const qzpc::PlyColumn* column = vertices.column(name);
                    EXPECT_NE(column, nullptr) << name;
                    double sum = 0;
                    for (std::size_t i = 0; column && i < vertices.count(); ++i)
                        sum += (*column)[i];
                    (void)sum;
                }
            } catch (const qzpc::PlyError& e) {
                ++replayed.refused;
                EXPECT_LE(std::string(e.what()).size(), file.string().size() + kMaxMessageBytes)
                    << std::string(e.what()).substr(0, 2 * kMaxMessageBytes);
            }
        });
        EXPECT_LT(cost.seconds, kMaxSeconds);
#if !defined(QZ_SANITIZED_MEMORY)
        if (cost.measured) {
            EXPECT_LE(double(cost.peakGrowth), double(kFixedBytes) + kRatio * double(size))
                << "peak memory growth out of proportion to the file";
        }
#else
        (void)size;
#endif
    }
    return replayed;
}

TEST(PlyCorpusReplay, SeedsAreReadOrRefusedWithinTheBounds) {
    const Replayed r = replay(kSourceRoot / "fuzz/corpus/ply");
    // The seeds hold files that are read and files that are refused.
    EXPECT_GE(r.read, 5);
    EXPECT_GE(r.refused, 3);
}

TEST(PlyCorpusReplay, FilesThatOnceFailedAreReadOrRefusedWithinTheBounds) {
    const Replayed r = replay(kSourceRoot / "tests/corpus/ply");
    EXPECT_GE(r.read + r.refused, 3);
}

} // namespace
