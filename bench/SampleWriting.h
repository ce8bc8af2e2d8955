#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qzbench {

// Makes sample i of a cloud: 3 floats of position, 3 of normal and the cloud's value count of
// values.
using FillSample =
    std::function<void(std::uint32_t i, float* position, float* normal, float* values)>;

// Writes `count` samples of `valueCount` values, made by `fill` in order, through the writer
// library in blocks (it computes the box and writes under a temporary name, renamed once
// complete). Returns an empty text, or "cannot write PATH: " and the writer's reason.
std::string writeSamples(const std::string& path, std::uint32_t count, std::uint32_t valueCount,
                         const FillSample& fill);

} // namespace qzbench
