#pragma once

#include "Datasets.h"

#include <benchmark/benchmark.h>

#include <string>

namespace qzbench {

// The machine's own limits, beside the lookups in the table: what many threads get against one
// when they do nothing but read memory or compute. Each loop counts its items a second (lines
// of 64 bytes, or steps of arithmetic).

// Each thread reads a buffer of its own from start to end, over and over: the memory bandwidth
// that many threads share.
void benchStream(benchmark::State& state);
// Each thread follows a chain of cache misses through a buffer of its own: one miss after the
// other, the latency that a walk through a tree meets.
void benchChase(benchmark::State& state);
// Each thread follows eight chains of misses at once, all threads through one buffer the size
// of the library's cloud of `d` (kSharedBytesPerSample a sample, on large pages as the cloud's
// slabs): the misses of a lookup, several in flight, over memory that every thread reads.
void benchSharedChase(benchmark::State& state, Dataset* d);
// Each thread runs four chains of float multiply-adds in registers, touching no memory: what
// the cores give on many threads against one (their clock and shared units).
void benchCompute(benchmark::State& state);

// About what the library's cloud holds a sample in memory (the table's resident bytes a sample:
// 71 to 72).
constexpr std::size_t kSharedBytesPerSample = 72;

// The names the loops are registered under: "machine/LOOP/real_time/threads:N" for "stream",
// "chase" and "compute", and "machine/shared/SIZE/ORDER/real_time/threads:N" for the shared
// buffer of a dataset's cloud.
std::string loopName(const char* loop, int threads);
std::string sharedLoopName(const Dataset& d, int threads);

} // namespace qzbench
