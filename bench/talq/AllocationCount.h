#pragma once

// Counts every call of the global operator new in the benchmark program
// (the replacement lives in AllocationCount.cpp).

#include <cstddef>

namespace TalqBench {

std::size_t AllocationsSoFar();

}  // namespace TalqBench
