/*
 * Streams generated samples into a cloud file through one set of block-sized buffers, reused for
 * each block, so the buffers don't grow with the sample count.
 */
#include "SampleWriting.h"

#include "QZPointCloudWriter.h"

#include <algorithm>
#include <vector>

namespace qzbench {

namespace {

constexpr std::size_t kBlock = 65536;

} // namespace

std::string writeSamples(const std::string& path, std::uint32_t count, std::uint32_t valueCount,
                         const FillSample& fill) {
    QZWriter* writer = QZWriterOpen(path.c_str(), static_cast<std::int32_t>(valueCount));
    std::vector<float> positions(3 * kBlock), normals(3 * kBlock), values(valueCount * kBlock);
    bool ok = writer != nullptr;
    // Block after block: the samples made, then handed over in one call.
    for (std::uint32_t done = 0; ok && done < count;) {
        // The last block takes what is left: 100000 samples go as 65536, then 34464.
        const std::size_t n = std::min<std::size_t>(kBlock, count - done);
        for (std::size_t i = 0; i < n; ++i)
            fill(done + static_cast<std::uint32_t>(i), &positions[3 * i], &normals[3 * i],
                 &values[valueCount * i]);
        ok = QZWriterAddSamples(writer, n, positions.data(), normals.data(), values.data());
        done += static_cast<std::uint32_t>(n);
    }
    // Short-circuits: after a failed open or block the close is not attempted.
    ok = ok && QZWriterClose(writer);
    // Must come before the destroy: the reason is copied into the string while the writer still
    // exists.
    const std::string failure = ok ? "" : "cannot write " + path + ": " + QZWriterError(writer);
    QZWriterDestroy(writer);
    return failure;
}

} // namespace qzbench
