#pragma once

// The USB manager's own time limits. The defaults are the program's; the
// tests pass shorter ones so that a limit is reached at once, or longer ones
// so that nothing but the event awaited can end a wait. The toolkit's timers
// overflow past about half an hour.

#include <chrono>

namespace Orbo::USB {

struct UsbManTimings {
    // RestartScan (and so each device-change notice) scans this much later.
    std::chrono::milliseconds scanDelay{250};
    // After resuming, the devices are scanned this often, for this long.
    std::chrono::milliseconds resumeScanPeriod{1000};
    std::chrono::milliseconds resumeWindow{10000};
    // A read that fails this soon after the open is read again, unreported.
    std::chrono::milliseconds firstReadGrace{50};
    // How long WriteSync waits for an earlier write, and then for its own.
    std::chrono::milliseconds syncWaitForPending{100};
    std::chrono::milliseconds syncWriteTimeout{5000};
    // How long ClosePort, with a read pending, waits for the device to answer
    // the wake-up frame.
    std::chrono::milliseconds wakeUpWait{500};
};

}  // namespace Orbo::USB
