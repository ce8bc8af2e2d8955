#pragma once

#include "Datasets.h"

#include <string>
#include <vector>

namespace qzbench {

// The figures of `count` lookups of each kind on a loaded cloud with `queries` (taken in turn)
// and `radii`.
CloudTouches touchesOf(QZCloud* cloud, const std::vector<Query>& queries, const LookupRadii& radii,
                       long count);

// What the lookups of a cloud touch, for the figures per visited sample: the walk of each
// lookup kind made again over the library's tree, counting per lookup the nodes entered, the
// samples whose distance is computed (visited: those that the leaves' codes leave in), those
// within the radius, and the distinct 64-byte cache lines of nodes, codes and samples read. Its
// answers are checked against the library's lookups (same sample, same bits), so that it counts the
// walk the library makes. Prints one line per lookup kind; returns the process's exit code.
int census(const std::string& path, long count);

} // namespace qzbench
