#pragma once

// Counts every call of the global operator new in the program that links
// AllocationCount.cpp (it replaces the operator), except on threads that
// have left the count: a benchmark or test counts the allocations of the
// code it measures, not those of the virtual device it talks to.

#include <cstddef>

namespace Bench {

std::size_t AllocationsSoFar();

// The calling thread's allocations are no longer counted. Any thread.
void LeaveAllocationCount();

}  // namespace Bench
