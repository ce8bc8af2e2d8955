#pragma once

#include "spatial/Vec3.h"

#include <cstdint>
#include <vector>

namespace qz {

class PointCloudVisitor;

// The base of all in-memory samples: a position.
class PointSample {
public:
    PointSample() = default;
    PointSample(const PointSample&) = default;
    PointSample& operator=(const PointSample&) = default;
    virtual ~PointSample() = default;

    // Calls the visitor's visit overload for this sample's own kind.
    virtual void accept(PointCloudVisitor& visitor);

    Vec3 position;
};

// The only kind of sample a cloud holds: position, index, normal and `size` float values.
// Copying copies every field, values included.
class FloatArrayPointSample : public PointSample {
public:
    FloatArrayPointSample() = default;
    FloatArrayPointSample(const FloatArrayPointSample&) = default;
    FloatArrayPointSample& operator=(const FloatArrayPointSample&) = default;
    ~FloatArrayPointSample() override = default;

    void accept(PointCloudVisitor& visitor) override;

    std::uint32_t index = 0;
    Vec3 normal;
    // Number of floats in values; a reader keeps the two equal.
    std::uint32_t size = 0;
    std::vector<float> values;
};

} // namespace qz
