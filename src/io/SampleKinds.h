#pragma once

#include "cloud/PointSample.h"

#include <cstdint>
#include <vector>

namespace qz {

// A colour as three 32-bit floats, r, g, b.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

// The sample kinds that the file readers know besides PointSample and FloatArrayPointSample.
// Nothing in the library creates them; each hands itself to a visitor's matching overload.
// The loader never reaches them: they are for code that builds a cloud whose factory makes one
// of them (the readers' tests do) and has either reader fill it.

class GradientColorSample : public PointSample {
public:
    static constexpr std::size_t kCoefficients = 9;
    void accept(PointCloudVisitor& visitor) override;

    Vec3 normal;
    float bias = 0.0f;
    float radius = 0.0f;
    Vec3 uGrad;
    Vec3 vGrad;
    // Nine entries each; readers fill them in place and never resize them.
    std::vector<float> redValues = std::vector<float>(kCoefficients);
    std::vector<float> greenValues = std::vector<float>(kCoefficients);
    std::vector<float> blueValues = std::vector<float>(kCoefficients);
    std::vector<float> uGradValues = std::vector<float>(kCoefficients);
    std::vector<float> vGradValues = std::vector<float>(kCoefficients);
};

class ColorArraySample : public PointSample {
public:
    void accept(PointCloudVisitor& visitor) override;

    std::uint32_t index = 0;
    Vec3 normal;
    std::uint32_t size = 0;
    std::vector<float> redValues;
    std::vector<float> greenValues;
    std::vector<float> blueValues;
};

class IndexSample : public PointSample {
public:
    void accept(PointCloudVisitor& visitor) override;

    std::uint32_t index = 0;
    Vec3 normal;
};

class VectorSample : public PointSample {
public:
    void accept(PointCloudVisitor& visitor) override;

    // A file carries one vector; readers store it as element 0.
    std::vector<Vec3> vector;
};

class IrradianceSample : public PointSample {
public:
    void accept(PointCloudVisitor& visitor) override;

    Vec3 normal;
    Color irradiance;
    std::uint32_t numSamples = 0;
};

class PhotonSample : public PointSample {
public:
    void accept(PointCloudVisitor& visitor) override;

    Vec3 normal;
    Vec3 incident;
    Color flux;
};

class IrradianceCacheSample : public PointSample {
public:
    void accept(PointCloudVisitor& visitor) override;

    Vec3 normal;
    float value = 0.0f;
    Vec3 rGrad;
    Vec3 tGrad;
    float radius = 0.0f;
};

class AnimatedIrradianceCacheSample : public PointSample {
public:
    void accept(PointCloudVisitor& visitor) override;

    Vec3 normal;
    Color value;
    Vec3 rGrad;
    Vec3 tGrad;
    float radius = 0.0f;
    float time = 0.0f;
    float animdist = 0.0f;
    std::int8_t depth = 0;
};

} // namespace qz
