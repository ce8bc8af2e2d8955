#include "cloud/PointSampleFactory.h"

#include "cloud/PointSample.h"
#include "io/FileFormat.h"

#include <memory>
#include <new>
#include <string>

namespace qz {

namespace {
// Built when the library is loaded and destroyed when it is unloaded.
PointSampleFactory gBaseFactory;

constexpr std::int32_t kUnsigned = static_cast<std::int32_t>(format::kUnsignedTypeCode);
constexpr std::int32_t kFloat = static_cast<std::int32_t>(format::kFloatTypeCode);
} // namespace

PointSampleFactory::PointSampleFactory() { variables.push_back({"position", kFloat, 3}); }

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
    variables.push_back({"index", kUnsigned, 1});
    variables.push_back({"normal", kFloat, 3});
    variables.push_back({"size", kUnsigned, 1});
    variables.push_back(
        {std::string(format::kValuesVariable), kFloat, static_cast<std::int32_t>(count)});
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
