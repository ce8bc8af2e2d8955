/*
 * Makes the benchmark's input from a seed: sample clouds, lookup queries and the files that hold
 * them. Samples and queries alike come from one routine that picks a surface of a fixed scene by
 * area and then a point on it, so clouds have an even density and queries land where samples are.
 * The scene's total area also gives the mean spacing, which scales each query's offset. Samples
 * can be put in Morton order before they are written; sorting changes their order and nothing
 * else.
 */
#include "BenchScene.h"

#include "SampleWriting.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qzbench {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Sphere {
    float centre[3];
    float radius;
};
// The first two spheres rest on the floor, their centre height being their radius; the third
// floats between z = 5 and z = 7. All stay within the 0 to 10 box that mortonCode assumes.
constexpr Sphere kSpheres[3] = {
    {{3.0f, 4.0f, 1.5f}, 1.5f}, {{7.0f, 6.0f, 2.0f}, 2.0f}, {{5.0f, 2.0f, 6.0f}, 1.0f}};

// splitmix64: small, seeded, the same numbers everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // The state advances by a fixed step and the output is a mix of it, so the n-th number
        // depends on the seed and n alone.
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }

private:
    std::uint64_t state_;
};

// The surfaces and their areas; a surface is picked in proportion to its area.
constexpr int kSurfaces = 6;
// Surfaces 0 to 2 are the 10 by 10 planes; 3 to 5 are kSpheres[s - 3]. kSurfaces must stay three
// more than the number of spheres.
double surfaceArea(int s) {
    if (s < 3) return 100.0;
    const double r = kSpheres[s - 3].radius;
    return 4.0 * kPi * r * r;
}

void normalise(double v[3]) {
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i)
        v[i] /= len;
}

// A point on the scene's surfaces and its outward normal, in double precision.
void surfacePoint(Random& rng, double p[3], double n[3]) {
    // Walks the areas until the pick falls inside one. With a total near 391.1, a pick of 320
    // loses 100 three times, and the remaining 20 is below the first sphere's 28.3, so s ends at
    // 3.
    double pick = rng.unit() * Scene::area();
    int s = 0;
    // The bound on s gives the last surface whatever rounding leaves over, so s never passes the
    // end of kSpheres.
    while (s < kSurfaces - 1 && pick >= surfaceArea(s)) {
        pick -= surfaceArea(s);
        ++s;
    }
    switch (s) {
    case 0: // floor
        p[0] = rng.range(0, 10), p[1] = rng.range(0, 10), p[2] = 0;
        n[0] = 0, n[1] = 0, n[2] = 1;
        return;
    case 1: // back wall
        p[0] = 0, p[1] = rng.range(0, 10), p[2] = rng.range(0, 10);
        n[0] = 1, n[1] = 0, n[2] = 0;
        return;
    case 2: // side wall
        p[0] = rng.range(0, 10), p[1] = 10, p[2] = rng.range(0, 10);
        n[0] = 0, n[1] = -1, n[2] = 0;
        return;
    default: {
        const Sphere& sphere = kSpheres[s - 3];
        double d[3], len2;
        // Draws from a cube until the point lies in the unit ball, since normalising cube points
        // would favour the corners. The lower limit keeps normalise away from a division by nearly
        // zero.
        do {
            for (double& c : d)
                c = rng.range(-1, 1);
            len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        } while (len2 > 1.0 || len2 < 1e-6);
        normalise(d);
        for (int i = 0; i < 3; ++i) {
            n[i] = d[i];
            p[i] = sphere.centre[i] + sphere.radius * d[i];
        }
        return;
    }
    }
}

// Puts two zero bits between neighbouring bits of the low ten, leaving room for the other two
// axes: 5 (binary 101) becomes 65 (binary 1000001).
std::uint32_t spreadBits(std::uint32_t v) {
    v &= 0x3ff;
    v = (v | (v << 16)) & 0x030000ff;
    v = (v | (v << 8)) & 0x0300f00f;
    v = (v | (v << 4)) & 0x030c30c3;
    v = (v | (v << 2)) & 0x09249249;
    return v;
}

std::uint32_t mortonCode(const float p[3]) {
    std::uint32_t code = 0;
    for (int i = 0; i < 3; ++i) {
        // Maps -0.5 to 10.5 onto 0 to 1023, half a unit of margin around the box: coordinate 0
        // gives 46 and 10 gives 976. The clamp keeps values within the ten bits spreadBits takes.
        const double t = std::clamp((p[i] + 0.5) / 11.0, 0.0, 1.0);
        code |= spreadBits(static_cast<std::uint32_t>(t * 1023.0)) << i;
    }
    return code;
}

} // namespace

double Scene::area() {
    double total = 0;
    for (int s = 0; s < kSurfaces; ++s)
        total += surfaceArea(s);
    return total;
}

double Scene::meanSpacing(std::uint64_t count) { return std::sqrt(area() / double(count)); }

std::vector<SceneSample> Scene::samples(std::uint32_t count, std::uint64_t seed) {
    Random rng(seed);
    std::vector<SceneSample> out(count);
    for (SceneSample& s : out) {
        double p[3], n[3];
        surfacePoint(rng, p, n);
        for (int i = 0; i < 3; ++i) {
            s.position[i] = float(p[i]);
            s.normal[i] = float(n[i]);
        }
        // The values come from the double precision position, before its rounding to float.
        s.values[0] = float(0.5 + 0.5 * std::sin(0.7 * p[0]) * std::cos(0.5 * p[1]));
        s.values[1] = float(0.5 + 0.5 * std::sin(0.3 * p[2] + 0.2 * p[0]));
        s.values[2] = float(0.5 * n[2] + 0.1 * p[1]);
    }
    return out;
}

std::vector<Query> Scene::queries(std::uint32_t count, std::uint32_t cloudSize,
                                  std::uint64_t seed) {
    Random rng(seed);
    const double spacing = meanSpacing(cloudSize);
    std::vector<Query> out(count);
    for (Query& q : out) {
        double p[3], n[3];
        surfacePoint(rng, p, n);
        // Draws must keep their order: one more or one fewer shifts every later query of the same
        // seed.
        const double off = rng.range(-0.5, 0.5) * spacing;
        for (int i = 0; i < 3; ++i)
            n[i] += rng.range(-0.1, 0.1);
        for (int i = 0; i < 3; ++i)
            q.position[i] = float(p[i] + off * n[i]);
        normalise(n);
        for (int i = 0; i < 3; ++i)
            q.normal[i] = float(n[i]);
    }
    return out;
}

void sortSpatially(std::vector<SceneSample>& samples) {
    // The index as second member breaks ties between equal codes, so the order is the same on each
    // run although std::sort is not stable.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        keys[i] = {mortonCode(samples[i].position), static_cast<std::uint32_t>(i)};
    std::sort(keys.begin(), keys.end());
    std::vector<SceneSample> sorted(samples.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        sorted[i] = samples[keys[i].second];
    samples.swap(sorted);
}

void writeCloudFile(const std::string& path, const std::vector<SceneSample>& samples) {
    // The writer asks for one sample at a time through the callback and reports trouble as text;
    // an empty string means success.
    const std::string failure =
        writeSamples(path, static_cast<std::uint32_t>(samples.size()), 3,
                     [&](std::uint32_t i, float* position, float* normal, float* values) {
                         std::copy_n(samples[i].position, 3, position);
                         std::copy_n(samples[i].normal, 3, normal);
                         std::copy_n(samples[i].values, 3, values);
                     });
    if (!failure.empty()) throw std::runtime_error(failure);
}

} // namespace qzbench
