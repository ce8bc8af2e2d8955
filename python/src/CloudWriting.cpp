#include "CloudWriting.h"

#include "QZPointCloudWriter.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace qzpy {

namespace {

// Floats gathered before a run goes to the writer.
constexpr std::size_t kRunFloats = 1 << 18;

// Copies `count` rows from `first` on into `out`, row after row.
void gather(const FloatRows& rows, std::size_t first, std::size_t count, float* out) {
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j < rows.width; ++j)
            *out++ = rows.at(first + i, j);
}

std::string failure(const QZWriter* writer) {
    const char* message = QZWriterError(writer);
    return message && *message ? message : "the writer failed";
}

} // namespace

std::string writeCloud(const std::string& path, const FloatRows& positions,
                       const FloatRows& normals, const FloatRows& values) {
    if (values.width > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return "a sample of more than 2147483647 values cannot be written";

    // Open; a writer that could not start has failed already.
    std::unique_ptr<QZWriter, void (*)(QZWriter*)> writer(
        QZWriterOpen(path.c_str(), static_cast<std::int32_t>(values.width)), QZWriterDestroy);
    if (!writer) return "out of memory";
    if (QZWriterError(writer.get())) return failure(writer.get());

    // The samples, a run at a time.
    const std::size_t run = std::max<std::size_t>(1, kRunFloats / (6 + values.width));
    std::vector<float> p(3 * run), n(3 * run), v(values.width * run);
    for (std::size_t first = 0; first < positions.count; first += run) {
        const std::size_t count = std::min(run, positions.count - first);
        gather(positions, first, count, p.data());
        gather(normals, first, count, n.data());
        gather(values, first, count, v.data());
        if (!QZWriterAddSamples(writer.get(), count, p.data(), n.data(), v.data()))
            return failure(writer.get());
    }

    // Complete the file under its final name.
    if (!QZWriterClose(writer.get())) return failure(writer.get());
    return std::string();
}

} // namespace qzpy
