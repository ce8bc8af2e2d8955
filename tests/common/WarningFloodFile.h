#pragma once

// A damaged binary cloud file of one value a sample whose header gives a point size of 4 over a
// body of zeros: the binary reader meets a record of the wrong size every 4 bytes and warns for
// each of the `records` it is told of.

#include "writer/CloudFileWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qztest {

inline void writeWarningFloodFile(const std::string& path, std::uint32_t records) {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(1);
    cloud.header.pointSize = 4;
    cloud.header.pointCount = records;
    std::vector<std::uint8_t> bytes = qzwrite::encodeBinary(cloud);
    // Records begin every 4 bytes; the last one is read as a whole float-array record of 32.
    bytes.resize(bytes.size() + 4 * std::uint64_t(records) + 28, 0);
    qzwrite::writeFile(path, bytes);
}

} // namespace qztest
