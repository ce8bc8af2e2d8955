#pragma once

#include "Datasets.h"

#include <string>
#include <vector>

namespace qzbench {

// Registers, for every dataset, the loading figures (file to ready cloud, header probe, reading
// the samples, building the octree, a plain read of the file, the peer's file to index) and both
// lookups of the library and the peer on each thread count. `quick` shortens every minimum time.
void registerBenchmarks(bool quick);

// 1, 2, 4, 8 (those below the machine's hardware threads) and all hardware threads.
std::vector<int> threadCounts();

// The names the figures are registered under.
std::string loadName(const char* step, const Dataset& d);
std::string lookupName(const char* lookup, const char* who, const Dataset& d, int threads);

} // namespace qzbench
