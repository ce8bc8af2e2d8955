#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace qzpc {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};
static_assert(sizeof(Rgb) == 3, "rows of Rgb are PNG rows");

// The viridis colour map at t in [0, 1] (clamped; NaN counts as 0): dark blue through green
// to yellow, evenly bright to the eye. It runs linearly between evenly spaced stops.
Rgb viridis(float t);
constexpr std::size_t kViridisStops = 9;
const Rgb* viridisStops();

// The smallest and largest of the finite values given.
struct ValueRange {
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();

    void add(float v);
    // v scaled from [lo, hi] to [0, 1]; for a range of one value, v itself clamped to [0, 1].
    float scale(float v) const;
};

// The colour of one value of a channel through the colour map: scaled over the channel's
// range, the map's middle colour for a channel that never changes.
Rgb mappedColour(const ValueRange& range, float v);

} // namespace qzpc
