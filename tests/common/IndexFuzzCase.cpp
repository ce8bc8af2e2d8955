/*
 * Turns a fuzz input into samples and queries, then compares the octree lookups with the plain
 * scan. Decoding gives a meaning to any byte sequence, so no input is rejected. The check builds
 * one cloud, lists its leaves once, and runs each query through both lookups and, unless its
 * radius is negative, through the scans over those leaves. The first difference ends the check
 * with a text that names the query.
 */
#include "common/IndexFuzzCase.h"

#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "common/PlainScan.h"
#include "spatial/CloudLookups.h"
#include "spatial/Octree.h"

#include <cstring>
#include <memory>
#include <sstream>

namespace qztest {

namespace {

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    // Past the end the position stays put and 0 is returned, so a record cut short still decodes
    // and done() then ends the loop.
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    float rawFloat() {
        // Shifts put the first byte lowest whatever the machine's byte order: 00 00 80 3F gives
        // 1.0 everywhere.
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

// Steps of 1/16 from -8 (b = 0) through 0 (b = 128) to 7.9375 (b = 255), all exact in a float.
float gridCoordinate(std::uint8_t b) { return (float(b) - 128.0f) / 16.0f; }
// 1 gives -1, 128 gives 0 and 255 gives 1, while 0 falls just below -1. The three components are
// not scaled to unit length.
float normalComponent(std::uint8_t b) { return (float(b) - 128.0f) / 127.0f; }

qz::Vec3 decodePosition(std::uint8_t op, ByteReader& in, const std::vector<IndexSample>& samples) {
    switch ((op >> 5) & 3) {
    case 2:
        // With no sample to copy yet, the record falls through to a grid point and takes three
        // bytes instead of one.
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

qz::Vec3 decodeNormal(ByteReader& in) {
    const float x = normalComponent(in.byte());
    const float y = normalComponent(in.byte());
    return {x, y, normalComponent(in.byte())};
}

std::unique_ptr<qz::FloatArrayPointCloud> buildIndexCloud(const IndexCase& c) {
    auto cloud = std::make_unique<qz::FloatArrayPointCloud>(kIndexValues);
    std::uint32_t number = 0;
    for (const IndexSample& entry : c.samples) {
        auto* s = new qz::FloatArrayPointSample;
        s->position = entry.position;
        s->normal = entry.normal;
        s->index = number;
        s->size = kIndexValues;
        // The sample's number as first value tells apart samples with equal value bytes, and lets
        // a failure name the sample found.
        s->values = {float(number), entry.value};
        ++number;
        cloud->addSample(s);
    }
    // Built once after the last sample, since the check reads the leaves straight from this
    // octree.
    cloud->rebuildOctree();
    return cloud;
}

std::string describe(const qz::Vec3& v) {
    std::ostringstream out;
    // Nine significant digits are enough to recover a float exactly, so a reported position can be
    // reproduced.
    out.precision(9);
    out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return out.str();
}

} // namespace

IndexCase decodeIndexCase(const std::uint8_t* data, std::size_t size) {
    IndexCase c;
    ByteReader in(data, size);
    while (!in.done()) {
        const std::uint8_t op = in.byte();
        if (op & 0x80) {
            LookupQuery q;
            q.position = decodePosition(op, in, c.samples);
            q.normal = decodeNormal(in);
            q.tolerance = float(in.byte()) / 100.0f;
            const std::uint8_t r = in.byte();
            // The byte form spans 0 to 254 / 32 = 7.9375; only the raw form can give a negative,
            // NaN or infinite radius.
            q.radius = r == 255 ? in.rawFloat() : float(r) / 32.0f;
            // The sum is done in int, so 255 gives 256 / 64 = 4 instead of wrapping, and the
            // smallest falloff is 1/64, never a zero divisor.
            q.falloff = float(in.byte() + 1) / 64.0f;
            // A query beyond the limit is dropped only after its bytes are consumed, so the next
            // record still starts at the right byte.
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

std::string checkIndexCase(const IndexCase& c) {
    // The cloud, and its leaves holding every sample exactly once
    const std::unique_ptr<qz::FloatArrayPointCloud> cloud = buildIndexCloud(c);
    const std::vector<const qz::OctreeNode*> leaves = leavesInOrder(cloud->octree->root);
    std::size_t inLeaves = 0;
    for (const qz::OctreeNode* leaf : leaves)
        inLeaves += leaf->samples.size();
    if (inLeaves != c.samples.size()) return "the leaves do not hold every sample exactly once";

    // Every query through both lookups and the scan
    for (std::size_t i = 0; i < c.queries.size(); ++i) {
        const LookupQuery& q = c.queries[i];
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

        // A NaN radius gets here too: no distance compares below it, so the scan accepts nothing
        // and the lookup must miss as well.
        const qz::FloatArrayPointSample* expected = scanNearest(leaves, q);
        if (hit != (expected != nullptr))
            return where + ": the nearest lookup " + (hit ? "found" : "missed") +
                   " what the scan " + (hit ? "missed" : "found");
        // The number is part of the compared bytes, so choosing another sample of equal rank
        // counts as a difference.
        if (hit && std::memcmp(got, expected->values.data(), sizeof got) != 0)
            return where + ": the nearest lookup found sample " + std::to_string(got[0]) +
                   ", the scan sample " + std::to_string(expected->values[0]);

        float reference[kIndexValues];
        scanFiltered(leaves, q, kIndexValues, reference);
        if (std::memcmp(filtered, reference, sizeof filtered) != 0)
            return where + ": the filtered lookup differs from the scan";
    }
    return std::string();
}

} // namespace qztest
