#pragma once

// Allocation failure on demand, for the programs that replace operator new with
// FailingAllocation.cpp (a test and two fuzz targets). While armed on a thread, the k-th call of
// a throwing operator new on that thread throws std::bad_alloc; every other allocation, and
// every allocation of other threads, goes to malloc as usual. The nothrow forms never fail:
// code that asks for them may degrade instead of failing.

#include <cstdint>

namespace qztest {

// Counts this thread's allocations from now on and fails the k-th; k = 0 fails none.
void armAllocationFailure(std::uint64_t k);
// Stops counting; returns the number of allocations counted.
std::uint64_t disarmAllocationFailure();
// Whether the armed failure happened.
bool allocationFailed();

} // namespace qztest
