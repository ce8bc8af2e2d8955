#pragma once

#include "writer/CloudFileWriter.h"

#include <array>
#include <utility>
#include <vector>

namespace qztest {

// A float-array sample at (x, y, z) with these values and normal.
inline qzwrite::Sample cloudSample(float x, float y, float z, std::vector<float> values,
                                   std::array<float, 3> normal = {0, 0, 1}) {
    qzwrite::Sample s;
    s.position[0] = x;
    s.position[1] = y;
    s.position[2] = z;
    for (int a = 0; a < 3; ++a)
        s.normal[a] = normal[a];
    s.values = std::move(values);
    return s;
}

} // namespace qztest
