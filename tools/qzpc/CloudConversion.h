#pragma once

#include "LoadedFile.h"
#include "PlyReader.h"
#include "writer/CloudFileWriter.h"

#include <string>
#include <vector>

namespace qzpc {

// The header and samples of a loaded file, field for field, ready to be written again. The
// point count, point size and variable count are left to the writer, which derives them from
// the samples and the variable list.
qzwrite::Cloud cloudOfLoadedFile(const LoadedFile& file);

// A well-formed float-array cloud of the vertices of a PLY file: x, y, z the position, nx, ny,
// nz the normal (zero when the file has none), the properties `valueNames` the values, the
// vertex number the index, and the header's box the box of the positions.
qzwrite::Cloud cloudOfPly(const PlyVertices& vertices, const std::vector<std::string>& valueNames,
                          const std::string& path);

} // namespace qzpc
