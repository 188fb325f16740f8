#pragma once

// Whether Google Benchmark was asked for a short run, as the smoke run of
// every benchmark asks.

#include <cstdlib>
#include <string>

namespace Bench {

// --benchmark_min_time below the default half second (as the smoke run of
// every benchmark asks): a short run, which measures once.
inline bool IsShortRunArgument(const std::string& arg)
{
    const std::string flag = "--benchmark_min_time=";
    return arg.compare(0, flag.size(), flag) == 0 && arg.back() != 'x' &&
           std::strtod(arg.c_str() + flag.size(), nullptr) < 0.5;
}

inline bool IsShortRun(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (IsShortRunArgument(argv[i]))
            return true;
    return false;
}

}  // namespace Bench
