#pragma once

#include "spatial/Vec3.h"

namespace qz {
class FloatArrayPointCloud;
}

namespace qztest {

// The arguments of both lookups, as one query.
struct LookupQuery {
    qz::Vec3 position, normal;
    float tolerance = 0, radius = 0, falloff = 1;
};

// What both lookups answer for a query on a cloud of two values per sample.
struct LookupAnswer {
    static constexpr int kValues = 2;
    bool found = false;
    float nearest[kValues] = {0, 0};
    float filtered[kValues] = {0, 0};

    // Equal bit for bit.
    bool operator==(const LookupAnswer& other) const;
};

// Runs the nearest and the filtered lookup for `query`.
LookupAnswer lookUpBoth(const qz::FloatArrayPointCloud& cloud, const LookupQuery& query);

} // namespace qztest
