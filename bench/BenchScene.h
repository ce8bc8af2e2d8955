#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qzbench {

// One sample of the benchmark scene: a point on a surface, its surface normal and three values
// that vary smoothly over the scene.
struct SceneSample {
    float position[3];
    float normal[3];
    float values[3];
};

// One lookup: a point moved slightly off a surface and a slightly perturbed normal.
struct Query {
    float position[3];
    float normal[3];
};

// A floor, two walls and three spheres in a 10-unit box, sampled with an even density.
class Scene {
public:
    // The surface area of the scene, for spacing and radius figures.
    static double area();
    // The mean distance between neighbouring samples of a cloud of `count` samples.
    static double meanSpacing(std::uint64_t count);

    // `count` samples, seeded: the same every run.
    static std::vector<SceneSample> samples(std::uint32_t count, std::uint64_t seed);
    // `count` queries near the surfaces, offset by up to half the spacing of a cloud of
    // `cloudSize` samples.
    static std::vector<Query> queries(std::uint32_t count, std::uint32_t cloudSize,
                                      std::uint64_t seed);
};

// Reorders samples along a Morton curve: neighbours in space become neighbours in the file.
void sortSpatially(std::vector<SceneSample>& samples);

// Writes a binary float-array cloud file of three values a sample through the writer library.
void writeCloudFile(const std::string& path, const std::vector<SceneSample>& samples);

} // namespace qzbench
