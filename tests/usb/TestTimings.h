#pragma once

// The USB layer's limits for tests, shared by the fixtures of the virtual
// bus and of the in-process bus.

#include <chrono>

#include "orbo/port/PortUSBTimings.h"
#include "orbo/usb/USBManTimings.h"

namespace UsbTest {

// The manager's limits for tests: a scan follows a notice at once and an
// open returns at once; a scripted device never answers the wake-up frame
// unless told to, so closing does not wait for it. The limits that only a
// stalled device reaches stay the program's.
inline Orbo::USB::UsbManTimings QuickTimings()
{
    using namespace std::chrono_literals;
    Orbo::USB::UsbManTimings timings;
    timings.scanDelay = 1ms;
    timings.resumeScanPeriod = 20ms;
    timings.firstReadGrace = 0ms;
    timings.wakeUpWait = 0ms;
    return timings;
}

// The port's limits for tests: the retry of an instrument held by another
// program comes at once. What a retry must come after is shown by order.
inline Orbo::Port::PortUsbTimings QuickPortTimings()
{
    using namespace std::chrono_literals;
    Orbo::Port::PortUsbTimings timings;
    timings.retryDelay = 1ms;
    return timings;
}

}  // namespace UsbTest
