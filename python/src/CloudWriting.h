#pragma once

#include "FloatRows.h"

#include <string>

namespace qzpy {

// Writes a cloud file of these samples through the writer library (QZPointCloudWriter.h), in
// the encoding the name selects: positions and normals three wide, values as wide as the
// cloud's value count, all with as many rows. The rows are handed to the writer in runs, so
// memory stays flat. Returns the writer's message when it failed, or an empty string.
std::string writeCloud(const std::string& path, const FloatRows& positions,
                       const FloatRows& normals, const FloatRows& values);

} // namespace qzpy
