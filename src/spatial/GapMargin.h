#pragma once

namespace qz {

// How the searches rule out a cell or a sub-cell by its squared gap to the query, computed in
// floats: only when the gap exceeds r2 * kGapMargin. A sample's own squared distance is at least
// the gap but for the rounding of both (a few units in the last place each), which the margin of
// 1e-4 covers, so that leaving out what lies beyond changes no answer.
inline constexpr float kGapMargin = 1.0001f;

// The smallest squared radius by which anything is ruled out (a radius of about 1e-15): below
// it, and for a NaN one, the margin no longer covers the rounding, and nothing is ruled out.
inline constexpr float kSmallestRuledR2 = 1e-30f;

// The square of the gap between `at` and the interval [from, to] on one axis, 0 inside it; a NaN
// counts as no gap. The larger of two floats is taken as the SSE maximum takes it (the second
// when either is NaN), so that the searches' four-lane forms give the same bits.
inline float squaredGap(float at, float from, float to) {
    auto larger = [](float a, float b) { return a > b ? a : b; };
    const float g = larger(larger(from - at, at - to), 0.0f);
    return g * g;
}

} // namespace qz
