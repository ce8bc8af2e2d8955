#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace qzbench {

// Prints a short line per run and keeps the figures for the table; of repeated runs the best
// counts (on a shared machine the others only add noise).
class CollectingReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override;
};

// The best time per iteration (seconds) and the best rate (items per second) of a figure, 0
// when it was not measured.
double seconds(const std::string& name);
double rate(const std::string& name);
// Every run's rate of a figure (items per second), in the order of the runs; empty when it was
// not measured.
std::vector<double> runRates(const std::string& name);
// Every run's counters of a figure other than its rate, in the order of the runs.
std::vector<std::map<std::string, double>> runCounters(const std::string& name);

struct ExternalLoad;

// Prints the table of figures and ratios of every dataset, then the loading summary over the
// clouds in random order (with the Windows DLL's load when `windows` was measured), and writes
// them as JSON to `jsonPath`.
void summarise(const std::string& jsonPath, const ExternalLoad* windows);

// Prints the lookups' table (registerBenchmarks with `table`): the library against FLANN and
// nanoflann on one thread and on all, scaling, what a lookup touches, loading, and the machine's
// own limits; writes it as JSON to `jsonPath`.
void summariseTable(const std::string& jsonPath);

} // namespace qzbench
