#include "cloud/PointSampleFactory.h"

#include "cloud/PointSample.h"

#include <memory>
#include <new>

namespace qz {

namespace {
// Built when the library is loaded and destroyed when it is unloaded.
PointSampleFactory gBaseFactory;
} // namespace

PointSampleFactory::PointSampleFactory() { variables.push_back({"position", 7, 3}); }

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
    variables.push_back({"index", 4, 1});
    variables.push_back({"normal", 7, 3});
    variables.push_back({"size", 4, 1});
    variables.push_back({"values", 7, static_cast<std::int32_t>(count)});
}

PointSample* FloatArrayPointSampleFactory::cloneSample(const PointSample& sample) const {
    return new FloatArrayPointSample(static_cast<const FloatArrayPointSample&>(sample));
}

PointSample* FloatArrayPointSampleFactory::createSample() const {
    // Deleting the sample frees the slot like that of any FloatArrayPointSample.
    std::unique_ptr<FloatArrayPointSample> sample(::new (arena_->take()) FloatArrayPointSample);
    sample->size = valueCount;
    sample->values.assign(valueCount, 0.0f);
    return sample.release();
}

} // namespace qz
