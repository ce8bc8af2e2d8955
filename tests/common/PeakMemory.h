#pragma once

// The process's resident memory as Linux reports it in /proc/self/status, for measuring how much
// a load takes at its peak. Elsewhere the figures read as 0 and the peak cannot be reset.

#include <chrono>
#include <cstdint>

namespace qztest {

// The resident size now (VmRSS), in bytes; 0 when it cannot be read.
std::uint64_t residentBytes();

// The largest resident size since the start or the last reset (VmHWM), in bytes; 0 when it
// cannot be read.
std::uint64_t peakResidentBytes();

// Hands the heap's free memory back to the system where the C library can, then resets the
// peak to the resident size now. False where the system does not allow the reset.
bool resetPeakResident();

// What one step took: its time, and how far the resident peak rose above the resident size
// just before it. `measured` is false where the peak could not be reset or read; peakGrowth is
// then 0.
struct StepCost {
    double seconds = 0;
    std::uint64_t peakGrowth = 0;
    bool measured = false;
};

template <class Step> StepCost measureStep(Step&& step) {
    const bool peakReset = resetPeakResident();
    const std::uint64_t before = residentBytes();
    const auto start = std::chrono::steady_clock::now();
    step();
    StepCost cost;
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t peak = peakResidentBytes();
    cost.measured = peakReset && before > 0;
    if (cost.measured && peak > before) cost.peakGrowth = peak - before;
    return cost;
}

} // namespace qztest
