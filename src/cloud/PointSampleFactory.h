#pragma once

#include "cloud/SampleSlabs.h"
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
// field order; nothing in the library reads it (it is there for code that describes a cloud's
// samples). The caller owns what it creates.
class PointSampleFactory {
public:
    PointSampleFactory();
    virtual ~PointSampleFactory() = default;
    PointSampleFactory(const PointSampleFactory&) = delete;
    PointSampleFactory& operator=(const PointSampleFactory&) = delete;

    // A copy of `sample`, of the factory's kind. The loader never copies a sample: it is for
    // code that does.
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

    // The samples are made in `arena` (a cloud passes its own), or in an arena of the factory's.
    explicit FloatArrayPointSampleFactory(std::uint32_t valueCount, SampleArena* arena = nullptr);

    // `sample` must be a FloatArrayPointSample; the copy is deep.
    PointSample* cloneSample(const PointSample& sample) const override;
    // Zero position, index and normal; size = valueCount and that many zero values. The sample
    // lives in the next slot of the factory's arena, so that the samples a reader creates one
    // after the other lie one after the other.
    PointSample* createSample() const override;

    // The slots of every sample createSample made, numbered in the order they were made.
    const SampleArena& arena() const { return *arena_; }

    std::uint32_t valueCount;

private:
    mutable SampleArena ownArena_;
    SampleArena* arena_;
};

} // namespace qz
