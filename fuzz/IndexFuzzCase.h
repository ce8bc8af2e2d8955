#pragma once

// The index target's input format and its check, shared by the fuzz target, the seed writer and
// the corpus replay test.
//
// The input is a stream of records, each led by an operation byte:
//   bit 7 clear: a sample; bit 7 set: a query.
//   bits 5-6, the position: 0 or 1 a grid point, three bytes b giving (b - 128) / 16, so that
//   many positions fall on cell centre planes; 2 a copy of an earlier sample's position (one
//   byte picks it); 3 three raw little-endian floats (NaN, infinities and huge values
//   included).
// A sample then has three normal bytes ((b - 128) / 127) and one value byte. A query has three
// normal bytes, a tolerance byte (b / 100), a radius byte (b / 32, or 255 followed by a raw
// float) and a falloff byte ((b + 1) / 64). Bytes past the end of the input read as 0.
//
// The check builds a cloud of the samples (two values each: the sample's number and its value
// byte), then compares both lookups with a plain scan of the same samples leaf after leaf in
// the traversal's order, without any pruning: the answers must be equal bit for bit. Queries
// with a negative radius are run but not compared.

#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "spatial/CloudLookups.h"
#include "spatial/Octree.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qzfuzz {

constexpr std::uint32_t kIndexValues = 2;
constexpr std::size_t kMaxIndexSamples = 4096;
constexpr std::size_t kMaxIndexQueries = 256;

struct IndexSample {
    qz::Vec3 position, normal;
    float value = 0;
};

struct IndexQuery {
    qz::Vec3 position, normal;
    float tolerance = 0, radius = 0, falloff = 1;
};

struct IndexCase {
    std::vector<IndexSample> samples;
    std::vector<IndexQuery> queries;
};

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    float rawFloat() {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= std::uint32_t(byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

inline float gridCoordinate(std::uint8_t b) { return (float(b) - 128.0f) / 16.0f; }
inline float normalComponent(std::uint8_t b) { return (float(b) - 128.0f) / 127.0f; }

inline qz::Vec3 decodePosition(std::uint8_t op, ByteReader& in,
                               const std::vector<IndexSample>& samples) {
    switch ((op >> 5) & 3) {
    case 2:
        if (!samples.empty()) return samples[in.byte() % samples.size()].position;
        [[fallthrough]];
    case 0:
    case 1: {
        const float x = gridCoordinate(in.byte());
        const float y = gridCoordinate(in.byte());
        return {x, y, gridCoordinate(in.byte())};
    }
    default: {
        const float x = in.rawFloat();
        const float y = in.rawFloat();
        return {x, y, in.rawFloat()};
    }
    }
}

inline qz::Vec3 decodeNormal(ByteReader& in) {
    const float x = normalComponent(in.byte());
    const float y = normalComponent(in.byte());
    return {x, y, normalComponent(in.byte())};
}

inline IndexCase decodeIndexCase(const std::uint8_t* data, std::size_t size) {
    IndexCase c;
    ByteReader in(data, size);
    while (!in.done()) {
        const std::uint8_t op = in.byte();
        if (op & 0x80) {
            IndexQuery q;
            q.position = decodePosition(op, in, c.samples);
            q.normal = decodeNormal(in);
            q.tolerance = float(in.byte()) / 100.0f;
            const std::uint8_t r = in.byte();
            q.radius = r == 255 ? in.rawFloat() : float(r) / 32.0f;
            q.falloff = float(in.byte() + 1) / 64.0f;
            if (c.queries.size() < kMaxIndexQueries) c.queries.push_back(q);
        } else {
            IndexSample s;
            s.position = decodePosition(op, in, c.samples);
            s.normal = decodeNormal(in);
            s.value = float(in.byte());
            if (c.samples.size() < kMaxIndexSamples) c.samples.push_back(s);
        }
    }
    return c;
}

// The reference: the same arithmetic as the lookups, over every leaf in traversal order.
inline float referenceTerm(const qz::Vec3& n, const qz::Vec3& nq) {
    const float t = 1.0f - (n.x * nq.x + n.y * nq.y + n.z * nq.z);
    return t > 0.0f ? t : 0.0f;
}

inline float referenceDistance2(const qz::Vec3& q, const qz::Vec3& p) {
    const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    return dx * dx + dy * dy + dz * dz;
}

inline void leavesInOrder(const qz::OctreeNode& node, std::vector<const qz::OctreeNode*>& out) {
    if (!node.children) {
        out.push_back(&node);
        return;
    }
    for (int i = 0; i < 8; ++i)
        leavesInOrder(node.children[i], out);
}

inline const qz::FloatArrayPointSample*
scanNearest(const std::vector<const qz::OctreeNode*>& leaves, const IndexQuery& q) {
    const qz::FloatArrayPointSample* best = nullptr;
    float bestRank = std::numeric_limits<float>::max();
    float r = q.radius;
    for (const qz::OctreeNode* leaf : leaves) {
        float r2 = r * r;
        for (const qz::PointSample* p : leaf->samples) {
            const auto& s = static_cast<const qz::FloatArrayPointSample&>(*p);
            const float d2 = referenceDistance2(q.position, s.position);
            if (!(d2 < r2)) continue;
            const float t = referenceTerm(s.normal, q.normal);
            if (!(q.tolerance > t)) continue;
            const float v = t + d2;
            if (!(bestRank > v)) continue;
            bestRank = v;
            best = &s;
            r2 = d2;
            r = std::sqrt(d2);
        }
    }
    return best;
}

inline void scanFiltered(const std::vector<const qz::OctreeNode*>& leaves, const IndexQuery& q,
                         float* out) {
    for (std::uint32_t i = 0; i < kIndexValues; ++i)
        out[i] = 0.0f;
    float weights = 0.0f;
    const float r2 = q.radius * q.radius;
    for (const qz::OctreeNode* leaf : leaves) {
        for (const qz::PointSample* p : leaf->samples) {
            const auto& s = static_cast<const qz::FloatArrayPointSample&>(*p);
            const float d2 = referenceDistance2(q.position, s.position);
            if (!(d2 < r2)) continue;
            if (!(q.tolerance > referenceTerm(s.normal, q.normal))) continue;
            const float w = 1.0f - std::sqrt(d2 / r2) / q.falloff;
            for (std::uint32_t i = 0; i < kIndexValues; ++i)
                out[i] = s.values[i] * w + out[i];
            weights = weights + w;
        }
    }
    if (weights > 0.0f) {
        const float k = 1.0f / weights;
        for (std::uint32_t i = 0; i < kIndexValues; ++i)
            out[i] *= k;
    }
}

inline std::unique_ptr<qz::FloatArrayPointCloud> buildIndexCloud(const IndexCase& c) {
    auto cloud = std::make_unique<qz::FloatArrayPointCloud>(kIndexValues);
    std::uint32_t number = 0;
    for (const IndexSample& entry : c.samples) {
        auto* s = new qz::FloatArrayPointSample;
        s->position = entry.position;
        s->normal = entry.normal;
        s->index = number;
        s->size = kIndexValues;
        s->values = {float(number), entry.value};
        ++number;
        cloud->addSample(s);
    }
    cloud->rebuildOctree();
    return cloud;
}

inline std::string describe(const qz::Vec3& v) {
    std::ostringstream out;
    out.precision(9);
    out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return out.str();
}

// Empty when both lookups agree with the scan for every query; otherwise what differed first.
inline std::string checkIndexCase(const IndexCase& c) {
    const std::unique_ptr<qz::FloatArrayPointCloud> cloud = buildIndexCloud(c);
    std::vector<const qz::OctreeNode*> leaves;
    leavesInOrder(cloud->octree->root, leaves);
    std::size_t inLeaves = 0;
    for (const qz::OctreeNode* leaf : leaves)
        inLeaves += leaf->samples.size();
    if (inLeaves != c.samples.size()) return "the leaves do not hold every sample exactly once";

    for (std::size_t i = 0; i < c.queries.size(); ++i) {
        const IndexQuery& q = c.queries[i];
        const std::string where = "query " + std::to_string(i) + " at " + describe(q.position) +
                                  " radius " + std::to_string(q.radius);
        float got[kIndexValues] = {-1, -1};
        const bool hit =
            qz::findNearestValue(*cloud, q.position, q.normal, q.tolerance, q.radius, got);
        float filtered[kIndexValues];
        qz::filterValue(*cloud, q.position, q.normal, q.tolerance, q.radius, q.falloff, filtered);
        // A negative radius narrows the cells instead of widening them, by definition of the
        // traversal, while the scan squares it: both lookups only have to run.
        if (q.radius < 0) continue;

        const qz::FloatArrayPointSample* expected = scanNearest(leaves, q);
        if (hit != (expected != nullptr))
            return where + ": the nearest lookup " + (hit ? "found" : "missed") +
                   " what the scan " + (hit ? "missed" : "found");
        if (hit && std::memcmp(got, expected->values.data(), sizeof got) != 0)
            return where + ": the nearest lookup found sample " + std::to_string(got[0]) +
                   ", the scan sample " + std::to_string(expected->values[0]);

        float reference[kIndexValues];
        scanFiltered(leaves, q, reference);
        if (std::memcmp(filtered, reference, sizeof filtered) != 0)
            return where + ": the filtered lookup differs from the scan";
    }
    return std::string();
}

} // namespace qzfuzz
