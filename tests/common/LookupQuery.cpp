/*
 * Runs the nearest and the filtered lookup for one query and bundles both answers, so that two
 * runs can be compared as a whole.
 */
#include "common/LookupQuery.h"

#include "spatial/CloudLookups.h"

#include <cstring>

namespace qztest {

bool LookupAnswer::operator==(const LookupAnswer& other) const {
    // Comparing bytes tells 0 from -0 and lets identical NaNs match, which == on floats would not.
    return found == other.found && std::memcmp(nearest, other.nearest, sizeof nearest) == 0 &&
           std::memcmp(filtered, other.filtered, sizeof filtered) == 0;
}

LookupAnswer lookUpBoth(const qz::FloatArrayPointCloud& cloud, const LookupQuery& query) {
    LookupAnswer answer;
    answer.found = qz::findNearestValue(cloud, query.position, query.normal, query.tolerance,
                                        query.radius, answer.nearest);
    qz::filterValue(cloud, query.position, query.normal, query.tolerance, query.radius,
                    query.falloff, answer.filtered);
    return answer;
}

} // namespace qztest
