#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace qzpc {

class PlyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The vertices of a PLY file: every scalar property of the "vertex" element as a column of
// numbers, in file order. List properties of the vertex element are read and left out.
struct PlyVertices {
    std::size_t count = 0;
    std::vector<std::string> names;
    std::vector<std::vector<double>> columns; // columns[p][i]: property p of vertex i

    // The column of the property `name`, or null.
    const std::vector<double>* column(const std::string& name) const;
};

// Reads a PLY file in the ASCII or the binary little-endian format. Elements other than
// "vertex" (faces, edges) are passed over. Throws PlyError with the reason, and where it was
// found, for a file it cannot read.
PlyVertices readPly(const std::string& path);

} // namespace qzpc
