#include "cloud/PointSampleFactory.h"

#include "cloud/PointSample.h"
#include "io/FileFormat.h"

#include <iterator>
#include <memory>
#include <new>
#include <string>

namespace qz {

namespace {
// Built when the library is loaded and destroyed when it is unloaded.
PointSampleFactory gBaseFactory;

SampleVariable sampleVariable(const format::RecordVariable& variable) {
    return {std::string(variable.name), static_cast<std::int32_t>(variable.typeCode),
            static_cast<std::int32_t>(variable.count)};
}

// A float-array record's variables before its values; the first, the position, is every
// sample's.
const auto& kFixedVariables = format::kFloatArrayFixedVariables;
} // namespace

PointSampleFactory::PointSampleFactory() {
    variables.push_back(sampleVariable(kFixedVariables[0]));
}

PointSample* PointSampleFactory::cloneSample(const PointSample& sample) const {
    PointSample* copy = new PointSample;
    copy->position = sample.position;
    return copy;
}

PointSample* PointSampleFactory::createSample() const { return new PointSample; }

PointSampleFactory& PointSampleFactory::base() { return gBaseFactory; }

FloatArrayPointSampleFactory::FloatArrayPointSampleFactory(std::uint32_t count, SampleArena* arena)
    : valueCount(count), arena_(arena ? arena : &ownArena_) {
    typeId = kTypeId;
    for (std::size_t i = 1; i < std::size(kFixedVariables); ++i)
        variables.push_back(sampleVariable(kFixedVariables[i]));
    variables.push_back(sampleVariable({format::kValuesVariable, format::kFloatTypeCode, count}));
}

PointSample* FloatArrayPointSampleFactory::cloneSample(const PointSample& sample) const {
    return new FloatArrayPointSample(static_cast<const FloatArrayPointSample&>(sample));
}

PointSample* FloatArrayPointSampleFactory::createSample() const {
    // In the arena's next slot; deleting the sample frees the slot like that of any
    // FloatArrayPointSample, and the sample goes again when its values cannot be allocated.
    std::unique_ptr<FloatArrayPointSample> sample(::new (arena_->take()) FloatArrayPointSample);
    sample->size = valueCount;
    sample->values.assign(valueCount, 0.0f);
    return sample.release();
}

} // namespace qz
