#pragma once

#include "LoadedFile.h"

#include <cstddef>
#include <string>

namespace qzpc {

struct ViewPageOptions {
    // The most samples the page draws; above it, an even subset of this many.
    std::size_t maxPoints = 2000000;
    // The value the page colours first.
    std::size_t firstValue = 0;
};

struct ViewPageSummary {
    std::size_t drawn = 0;   // samples on the page
    std::size_t finite = 0;  // samples with a finite position, of which those drawn
    std::size_t leftOut = 0; // samples whose position is not finite
};

// Writes the page of qzpc view for a loaded cloud: the built-in page with the file's facts and
// the samples drawn, positions as 16-bit steps across the box of the finite positions, normals
// as 8-bit steps from -1 to 1, values as 32-bit floats, each array base64 of little-endian
// numbers. The file is written under a temporary name that becomes `path` once whole; throws
// Failure when it cannot be written.
ViewPageSummary writeViewPage(const LoadedFile& file, const ViewPageOptions& options,
                              const std::string& path);

} // namespace qzpc
