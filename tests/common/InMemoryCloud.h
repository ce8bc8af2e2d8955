#pragma once

#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "common/Lcg.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qztest {

// What a test gives of one sample of a cloud it builds; the index is the sample's place.
struct SampleFields {
    qz::Vec3 position;
    qz::Vec3 normal{0, 0, 1};
    std::vector<float> values;
};

// A float-array cloud holding the given samples in order, with its octree built.
inline std::unique_ptr<qz::FloatArrayPointCloud>
makeCloud(std::uint32_t valueCount, const std::vector<SampleFields>& entries) {
    auto cloud = std::make_unique<qz::FloatArrayPointCloud>(valueCount);
    std::uint32_t index = 0;
    for (const SampleFields& entry : entries) {
        auto* s = new qz::FloatArrayPointSample;
        s->position = entry.position;
        s->normal = entry.normal;
        s->index = index++;
        s->values = entry.values;
        s->size = static_cast<std::uint32_t>(entry.values.size());
        cloud->addSample(s);
    }
    cloud->rebuildOctree();
    return cloud;
}

} // namespace qztest
