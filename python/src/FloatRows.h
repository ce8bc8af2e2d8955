#pragma once

#include "spatial/Vec3.h"

#include <cstddef>

namespace qzpy {

// `count` rows of `width` floats anywhere in memory, as a numpy array of float32 lays them out:
// row i starts `rowStride` bytes after row i - 1, and its floats lie `columnStride` bytes
// apart. Strides may be negative or zero.
struct FloatRows {
    const char* base = nullptr;
    std::ptrdiff_t rowStride = 0;
    std::ptrdiff_t columnStride = 0;
    std::size_t count = 0;
    std::size_t width = 0;

    float at(std::size_t row, std::size_t column) const {
        return *reinterpret_cast<const float*>(base + static_cast<std::ptrdiff_t>(row) * rowStride +
                                               static_cast<std::ptrdiff_t>(column) * columnStride);
    }
    // Row i of rows three wide.
    qz::Vec3 vec3(std::size_t row) const { return {at(row, 0), at(row, 1), at(row, 2)}; }
};

} // namespace qzpy
