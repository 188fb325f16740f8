#pragma once

// The USB port's own time limits. The defaults are the program's; the tests
// pass shorter ones where the delay itself is not what they look at.

#include <chrono>

namespace Orbo::Port {

struct PortUsbTimings {
    // How long the port waits before it retries, once, an instrument that
    // another program holds.
    std::chrono::milliseconds retryDelay{500};
};

}  // namespace Orbo::Port
