#pragma once

#include "Datasets.h"

#include <string>
#include <vector>

namespace qzbench {

// The library's lookups on each core alone and on all cores at once, each thread pinned to its
// core: what the table's scaling efficiency (all threads against 15 × one thread) can show on a
// machine whose cores do not run alike. A program that lost nothing to running on every core
// would show the cores' mean one-thread rate over their fastest, not 100 %.

// Lookups a second of one pass: `alone[k]` on the process's k-th core by itself (the cores one
// after the other), `together[k]` on the same core while every core runs a thread of its own.
// Each run lasts `seconds`.
struct CoreRates {
    std::vector<double> alone, together;
};
CoreRates measureCores(const Dataset& d, bool filtered, double seconds);

// Registers one pass of each lookup on `d` as a figure of the table, found under coresName,
// with the counters "alone_sum", "alone_max" and "together_sum" (lookups a second) and "cores".
void registerCores(Dataset* d);
std::string coresName(const char* lookup, const Dataset& d);

} // namespace qzbench
