#pragma once

// A benchmark that cannot set itself up, or whose run does not end as it
// must, fails the whole program (its exit code), not just its line.

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

namespace Bench {

inline bool& RunFailed()
{
    static bool failed = false;
    return failed;
}

inline void Fail(benchmark::State& state, const std::string& why)
{
    RunFailed() = true;
    state.SkipWithError(why.c_str());
}

inline double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace Bench
