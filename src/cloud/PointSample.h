#pragma once

#include "cloud/SampleValues.h"
#include "spatial/Vec3.h"

#include <cstddef>
#include <cstdint>

namespace qz {

class PointCloudVisitor;

// The base of all in-memory samples: a position.
class PointSample {
public:
    PointSample() = default;
    PointSample(const PointSample&) = default;
    PointSample(PointSample&&) noexcept = default;
    PointSample& operator=(const PointSample&) = default;
    PointSample& operator=(PointSample&&) noexcept = default;
    virtual ~PointSample() = default;

    // Calls the visitor's visit overload for this sample's own kind.
    virtual void accept(PointCloudVisitor& visitor);

    Vec3 position;
};

// The only kind of sample a cloud holds: position, index, normal and `size` float values.
// Copying copies every field, values included; moving hands the values over.
//
// Samples of this exact kind live in slabs (cloud/SampleSlabs.h): blocks of equal slots handed
// out in creation order, so that the samples of a cloud lie close together and carry no
// allocator header. A derived kind of another size is allocated on the ordinary heap.
class FloatArrayPointSample : public PointSample {
public:
    FloatArrayPointSample() = default;
    FloatArrayPointSample(const FloatArrayPointSample&) = default;
    FloatArrayPointSample(FloatArrayPointSample&&) noexcept = default;
    FloatArrayPointSample& operator=(const FloatArrayPointSample&) = default;
    FloatArrayPointSample& operator=(FloatArrayPointSample&&) noexcept = default;
    ~FloatArrayPointSample() override = default;

    static void* operator new(std::size_t size);
    static void operator delete(void* sample, std::size_t size) noexcept;

    void accept(PointCloudVisitor& visitor) override;

    std::uint32_t index = 0;
    Vec3 normal;
    // Number of floats in values; a reader keeps the two equal.
    std::uint32_t size = 0;
    SampleValues values;
};

} // namespace qz
