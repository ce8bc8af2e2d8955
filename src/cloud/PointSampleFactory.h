#pragma once

#include "io/FileFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qz {

class PointSample;

// One entry of a factory's variable list. Type code 4 is a 32-bit unsigned integer component,
// 7 a 32-bit float component.
struct SampleVariable {
    std::string name;
    std::int32_t typeCode = 0;
    std::int32_t count = 0;
};

// Creates plain PointSamples (kind id 0). The variable list describes the sample layout in
// field order; nothing looks variables up by name. The caller owns what it creates.
class PointSampleFactory {
public:
    PointSampleFactory();
    virtual ~PointSampleFactory() = default;
    PointSampleFactory(const PointSampleFactory&) = delete;
    PointSampleFactory& operator=(const PointSampleFactory&) = delete;

    virtual PointSample* cloneSample(const PointSample& sample) const;
    virtual PointSample* createSample() const;

    // The process-wide base factory, built when the library is loaded.
    static PointSampleFactory& base();

    std::int32_t typeId = 0;
    std::vector<SampleVariable> variables;
};

// Creates FloatArrayPointSamples (kind id 7) holding `valueCount` values.
class FloatArrayPointSampleFactory final : public PointSampleFactory {
public:
    static constexpr std::int32_t kTypeId = static_cast<std::int32_t>(format::kFloatArrayTypeId);

    explicit FloatArrayPointSampleFactory(std::uint32_t valueCount);

    // `sample` must be a FloatArrayPointSample; the copy is deep.
    PointSample* cloneSample(const PointSample& sample) const override;
    // Zero position, index and normal; size = valueCount and that many zero values.
    PointSample* createSample() const override;

    std::uint32_t valueCount;
};

} // namespace qz
