#pragma once

// The system's notices that the USB manager reacts to, from wherever the
// platform gives them: devices that may have come or gone, and on Windows
// also suspend and resume. Created by the manager on the GUI thread; the
// notices arrive through the GUI thread's event loop while it lives.

#include <memory>

namespace Orbo::USB {

class CUSBMan;

namespace Driver {
class IUsbDriver;
}

class ISystemNotices {
public:
    virtual ~ISystemNotices() = default;
};

// Linux: the driver's change-notice descriptor in the GUI loop (nothing when
// the driver has none). Windows: the manager's hidden window, which hears
// the device-change and power broadcasts.
std::unique_ptr<ISystemNotices> WatchSystemNotices(CUSBMan& manager, Driver::IUsbDriver& driver);

}  // namespace Orbo::USB
