#pragma once

// The process's resident memory as Linux reports it: the present size and
// its peak, and a new start for the peak.

#include <fstream>
#include <string>

namespace Bench {

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 if missing.
inline long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

// Starts the peak (VmHWM) again from the present resident size.
inline bool ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

}  // namespace Bench
