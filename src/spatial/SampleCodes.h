#pragma once

#include "spatial/BoundingBox.h"

#include <cstddef>
#include <cstdint>

namespace qz {

// Where a sample lies in its leaf's cell, in two bytes, so that a search can rule a sample out
// without reading it. The cell is cut into 32 slices along each axis; a sample's code names the
// slice it lies in on each axis: bits 0-4 for x, 5-9 for y, 10-14 for z. On an axis with
// min and max, slice c spans [lo, hi] with step = (max - min) * (1 / 32), lo = min + c * step and
// hi = lo + step, each rounded to a float; a sample gets a code only when its coordinates lie in
// those bounds as computed, and otherwise (a sample outside the cell, a NaN coordinate, a cell
// too wide for floats) kUnplaced, which no search rules out.
//
// A search measures the squared gap between the query and the sample's sub-cell, as a float; the
// sample's own squared distance is at least that gap but for the rounding of both (a few units
// in the last place each), which the margin on r2 covers (spatial/GapMargin.h). A sample whose gap
// lies beyond the margin therefore has no squared distance strictly below r2, and leaving it out
// changes no answer.

inline constexpr std::uint16_t kUnplaced = 0x8000u;

// The code of a sample at p in `cell`.
std::uint16_t sampleCode(const BoundingBox& cell, const Vec3& p);

// Of the samples with codes[0, n) in `cell` (n at most 64), the mask of those that may lie
// strictly within the squared distance r2 of q (bit k for codes[k]): all but those whose sub-cell
// lies beyond r2 with the margin. A radius below 1e-15, or a NaN one, rules nothing out. Four
// codes at a time where the build has SSE2, one at a time elsewhere: the same float operations,
// so the same mask. `codes` must be readable up to the next multiple of four past n (the tree
// keeps three codes to spare after the last run); the codes past n count for nothing.
std::uint64_t codesWithin(const std::uint16_t* codes, std::size_t n, const BoundingBox& cell,
                          const Vec3& q, float r2);

// The same one code at a time, for the tests that hold the two to the same bits.
std::uint64_t codesWithinOneByOne(const std::uint16_t* codes, std::size_t n,
                                  const BoundingBox& cell, const Vec3& q, float r2);

} // namespace qz
