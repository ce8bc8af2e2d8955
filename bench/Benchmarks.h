#pragma once

#include "Datasets.h"

#include <string>
#include <vector>

namespace qzbench {

// Registers, for every dataset, the loading figures (file to ready cloud, header probe, reading
// the samples, building the octree, a plain read of the file, the peer's file to index) and both
// lookups of the library and the two peers (nanoflann, FLANN) on each thread count. `quick`
// shortens every minimum time. `table`, for the lookups' table: file to ready cloud alone, one
// thread and all, and the machine's own limits on both (bench/MachineLoops.h: memory streamed, a
// chain of misses, eight chains through a buffer the cloud's size, arithmetic alone), in
// `rounds` rounds per cloud, each figure once a round.
void registerBenchmarks(bool quick, bool table, int rounds);

// 1, 2, 4, 8 (those below the machine's hardware threads) and all hardware threads; 1 and all
// for the table.
std::vector<int> threadCounts();

// The peers' lookups as registered beside the library's ("qz"), in order: nanoflann ("peer"),
// FLANN's radius search ("flann"), FLANN with a result set ("flann_set").
std::vector<const char*> peerNames();

// The names the figures are registered under.
std::string loadName(const char* step, const Dataset& d);
std::string lookupName(const char* lookup, const char* who, const Dataset& d, int threads);

} // namespace qzbench
