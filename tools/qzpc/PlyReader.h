#pragma once

#include "PlyInput.h"
#include "PlyVertices.h"

#include <string>

namespace qzpc {

// Reads a PLY file in the ASCII or the binary little-endian format. Elements other than
// "vertex" (faces, edges) are passed over. Time and memory grow with the file's size, whatever
// its header announces. Throws PlyError with the reason, and where it was found, for a file it
// cannot read.
PlyVertices readPly(const std::string& path);

} // namespace qzpc
