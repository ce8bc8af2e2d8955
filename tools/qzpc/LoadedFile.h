#pragma once

#include "cloud/CloudLoading.h"
#include "cloud/PointCloud.h"
#include "io/PointCloudHeader.h"
#include "spatial/BoundingBox.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qz {
class XmlElementObserver;
}

namespace qzpc {

// A cloud file as the library sees it: its header as the readers fill it, the cloud the
// library's load made of it (or none), and the lines the load wrote.
struct LoadedFile {
    std::string path;
    qz::FileKind kind = qz::FileKind::Binary;
    // Whether the header probe succeeded (the file opened and, for binary files, is valid).
    bool headerRead = false;
    qz::PointCloudHeader header;
    // Null when the library refused the file.
    std::unique_ptr<qz::FloatArrayPointCloud> cloud;
    // What the load wrote to standard output, in order: its first kMaxReportLines lines, and
    // how many more it wrote.
    static constexpr std::size_t kMaxReportLines = 1000;
    std::vector<std::string> report;
    std::uint64_t reportLeftOut = 0;
    // The file's size in bytes, when it could be told.
    std::optional<std::uint64_t> size;
    // XML: the names of the header element's child elements, in order, and where a document
    // that is not well-formed ends (empty when it is).
    std::vector<std::string> xmlHeaderFields;
    std::string documentEnd;

    // Why the library refused the file, in plain words, where the file system or the file's
    // length tells ("no such file", "the file is 50 bytes; a header needs at least 176, so it
    // ends inside its header");
    // empty when only the loader's own lines can tell.
    std::string refusalReason() const;

    // "cannot load PATH", with the reason when there is one.
    std::string cannotLoad() const;
};

// The "values" count of the header's first "values" variable, or 0.
std::uint32_t headerValueCount(const qz::PointCloudHeader& header);

// Loads the file the way QZCreateCloud does, reading it once, with the library's output captured
// (libxml2's own messages are not shown). `elements` is told of an XML file's elements as the
// load passes them. A path that names anything but a regular file throws Failure before the
// library sees it.
LoadedFile loadFile(const std::string& path, qz::XmlElementObserver* elements = nullptr);

// A loader line that tells of a problem: a warning, an error or one of the loader's own
// failure lines (which carry no level prefix).
bool isProblemLine(const std::string& line);

// Writes the file's problem lines to standard error, each after "qzpc COMMAND: ", and how many
// lines of the report were left out; returns whether there were any.
bool forwardProblems(const LoadedFile& file, const char* command);

// "N more lines of the loader's report were left out".
std::string reportLeftOutText(const LoadedFile& file);

// Per-value figures over the samples of a cloud. NaN values are counted apart and left out
// of minimum, maximum and mean.
struct ValueStatistics {
    double minimum = 0.0;
    double maximum = 0.0;
    double mean = 0.0;
    std::size_t counted = 0;
    std::size_t nan = 0;
};

struct CloudStatistics {
    std::size_t samples = 0;
    qz::BoundingBox box;
    std::vector<ValueStatistics> values; // one per value of the cloud
};

CloudStatistics computeStatistics(const qz::FloatArrayPointCloud& cloud);

} // namespace qzpc
