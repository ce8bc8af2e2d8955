#pragma once

// The process's resident memory as Linux reports it in /proc/self/status, for measuring how much
// a load takes at its peak. Elsewhere the figures read as 0 and the peak cannot be reset.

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

} // namespace qztest
