#pragma once

#include <cstddef>
#include <ostream>

namespace FennikTest {

// The process's threads and open descriptors, for the check that a test
// leaves none of them behind.
struct ProcessResources {
    std::size_t threads = 0;
    std::size_t descriptors = 0;

    static ProcessResources Now();
    // A joined thread leaves /proc a moment after join returns: the counts
    // once they hold still, or reach what is expected (at most 2 s).
    static ProcessResources Settled(const ProcessResources* expected);

    bool operator==(const ProcessResources&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ProcessResources& resources);

// The entries of a folder, without "." and "..".
std::size_t CountEntries(const char* folder);

}  // namespace FennikTest
