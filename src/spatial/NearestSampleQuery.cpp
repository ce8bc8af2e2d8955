/*
 * Starts a nearest-sample lookup with no sample accepted yet.
 */
#include "spatial/NearestSampleQuery.h"

#include <limits>

namespace qz {

// The query keeps only the two addresses, so both vectors must outlive it.
NearestSampleQuery::NearestSampleQuery(const Vec3* queryPosition, const Vec3* queryNormal,
                                       float tolerance)
    : position(queryPosition), normal(queryNormal), normalTolerance(tolerance),
      bestRank(std::numeric_limits<float>::max()) {}

} // namespace qz
