#include "LoadedFile.h"

#include "OutputCapture.h"
#include "cloud/PointSample.h"

#include <cmath>
#include <cstdio>

namespace qzpc {

std::uint32_t LoadedFile::headerValueCount() const {
    for (const qz::VariableDefinition& definition : header.variableDefinitions)
        if (qz::fieldText(definition.variableName) == "values") return definition.dataTypeCount;
    return 0;
}

LoadedFile loadFile(const std::string& path) {
    LoadedFile file;
    file.path = path;
    file.kind = qz::fileKind(path);
    // The header probe repeats what the load's own probe writes, so its lines are dropped.
    captureOutputLines([&] { file.headerRead = qz::readHeader(path, file.header); });
    file.report = captureOutputLines([&] { file.cloud = qz::loadCloud(path.c_str()); });
    return file;
}

bool isProblemLine(const std::string& line) {
    if (line.rfind("[WARNING]", 0) == 0 || line.rfind("[ERROR]", 0) == 0) return true;
    return line.empty() || line[0] != '[';
}

bool forwardProblems(const LoadedFile& file, const char* command) {
    bool any = false;
    for (const std::string& line : file.report) {
        if (!isProblemLine(line)) continue;
        std::fprintf(stderr, "qzpc %s: %s\n", command, line.c_str());
        any = true;
    }
    return any;
}

CloudStatistics computeStatistics(const qz::FloatArrayPointCloud& cloud) {
    CloudStatistics stats;
    stats.samples = cloud.samples.size();
    stats.box = cloud.boundingBox;
    const std::size_t n = cloud.valueCount;
    std::vector<double> sums(n, 0.0);
    stats.values.resize(n);
    for (const qz::PointSample* base : cloud.samples) {
        const auto& sample = static_cast<const qz::FloatArrayPointSample&>(*base);
        const std::size_t count = std::min(n, sample.values.size());
        for (std::size_t i = 0; i < count; ++i) {
            const double v = sample.values[i];
            ValueStatistics& s = stats.values[i];
            if (std::isnan(v)) {
                ++s.nan;
                continue;
            }
            if (s.counted == 0 || v < s.minimum) s.minimum = v;
            if (s.counted == 0 || v > s.maximum) s.maximum = v;
            sums[i] += v;
            ++s.counted;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (stats.values[i].counted > 0)
            stats.values[i].mean = sums[i] / static_cast<double>(stats.values[i].counted);
    return stats;
}

} // namespace qzpc
