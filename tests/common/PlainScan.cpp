/*
 * Answers nearest and filtered queries by testing every sample of the given leaves. The tree is
 * flattened once, depth first, and both scans walk that list with the same distance and normal
 * terms. Leaf order and the order of the arithmetic are part of the result: they decide ties and
 * the rounding of sums.
 */
#include "common/PlainScan.h"

#include "cloud/PointSample.h"
#include "spatial/Octree.h"

#include <cmath>
#include <limits>

namespace qztest {

namespace {

float normalTerm(const qz::Vec3& n, const qz::Vec3& nq) {
    // For unit normals this is 0 when they agree, 1 at right angles and 2 when opposite. Negative
    // results, from rounding or longer normals, and NaN become 0.
    const float t = 1.0f - (n.x * nq.x + n.y * nq.y + n.z * nq.z);
    return t > 0.0f ? t : 0.0f;
}

float distance2(const qz::Vec3& q, const qz::Vec3& p) {
    const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    return dx * dx + dy * dy + dz * dz;
}

void collectLeaves(const qz::OctreeNode& node, std::vector<const qz::OctreeNode*>& out) {
    if (!node.children) {
        out.push_back(&node);
        return;
    }
    for (int i = 0; i < 8; ++i)
        collectLeaves(node.children[i], out);
}

} // namespace

std::vector<const qz::OctreeNode*> leavesInOrder(const qz::OctreeNode& root) {
    std::vector<const qz::OctreeNode*> leaves;
    collectLeaves(root, leaves);
    return leaves;
}

const qz::FloatArrayPointSample* scanNearest(const std::vector<const qz::OctreeNode*>& leaves,
                                             const LookupQuery& query) {
    // The reach shrinks to each accepted sample's distance, as the lookup's does
    const qz::FloatArrayPointSample* best = nullptr;
    float bestRank = std::numeric_limits<float>::max();
    float r = query.radius;
    for (const qz::OctreeNode* leaf : leaves) {
        // Squared afresh for each leaf from the rounded root, so it can differ in the last bit
        // from the d2 used within the leaf where the sample was accepted.
        float r2 = r * r;
        for (const qz::PointSample* p : leaf->samples) {
            const auto& s = static_cast<const qz::FloatArrayPointSample&>(*p);
            const float d2 = distance2(query.position, s.position);
            // The negated form also rejects a NaN distance; a sample exactly at the reach is out.
            if (!(d2 < r2)) continue;
            const float t = normalTerm(s.normal, query.normal);
            if (!(query.tolerance > t)) continue;
            const float v = t + d2;
            // Ties keep the earlier sample. After a best of 0.5 + 0.25 = 0.75, a nearer sample
            // with 0.8 + 0.04 = 0.84 is refused and leaves the reach unchanged.
            if (!(bestRank > v)) continue;
            bestRank = v;
            best = &s;
            r2 = d2;
            r = std::sqrt(d2);
        }
    }
    return best;
}

void scanFiltered(const std::vector<const qz::OctreeNode*>& leaves, const LookupQuery& query,
                  std::uint32_t valueCount, float* out) {
    // Sum the weighted values of every sample in reach, then divide by the weights' sum
    for (std::uint32_t i = 0; i < valueCount; ++i)
        out[i] = 0.0f;
    float weights = 0.0f;
    const float r2 = query.radius * query.radius;
    for (const qz::OctreeNode* leaf : leaves) {
        for (const qz::PointSample* p : leaf->samples) {
            const auto& s = static_cast<const qz::FloatArrayPointSample&>(*p);
            const float d2 = distance2(query.position, s.position);
            if (!(d2 < r2)) continue;
            if (!(query.tolerance > normalTerm(s.normal, query.normal))) continue;
            // Falls linearly with distance: at half the radius, falloff 1 gives 0.5 and falloff
            // 0.5 gives 0; farther out the latter turns negative. r2 is above zero here because d2
            // is below it.
            const float w = 1.0f - std::sqrt(d2 / r2) / query.falloff;
            for (std::uint32_t i = 0; i < valueCount; ++i)
                out[i] = s.values[i] * w + out[i];
            weights = weights + w;
        }
    }
    // With no sample in reach the output stays 0; a sum of weights that is not positive leaves the
    // weighted sums undivided.
    if (weights > 0.0f) {
        const float k = 1.0f / weights;
        for (std::uint32_t i = 0; i < valueCount; ++i)
            out[i] *= k;
    }
}

} // namespace qztest
