#pragma once

#include "CloudRecords.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qzpc {

// The properties of a written vertex besides its values, which take none of their names: the
// position and the normal (float), then the colour (uchar) when a value is coloured.
inline constexpr std::array<std::string_view, 6> kPlyGeometryProperties = {"x",  "y",  "z",
                                                                           "nx", "ny", "nz"};
inline constexpr std::array<std::string_view, 3> kPlyColourProperties = {"red", "green", "blue"};

struct PlyWriteOptions {
    bool ascii = false;
    // The names of the value properties; empty gives value_0, value_1, ...
    std::vector<std::string> valueNames;
    // The value whose colour map gives each vertex red, green and blue, if any.
    std::optional<std::size_t> colourBy;
};

// Writes the records that hold the header's value count as the vertices of a PLY file
// (binary little-endian, or ASCII): x, y, z, nx, ny, nz and each value as a float property,
// then red, green, blue as uchar when a value is coloured. The file is written under a
// temporary name that becomes `path` once it is whole. Returns the number of vertices; throws
// Failure for names or a channel that do not fit the values, and for a file it cannot write.
std::size_t writePly(CloudRecords& records, const std::string& path,
                     const PlyWriteOptions& options);

} // namespace qzpc
