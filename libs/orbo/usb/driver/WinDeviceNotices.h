#pragma once

// Device-change notices on Windows. The backend has no notice descriptor
// there (ChangeNoticeFd is -1): the USB manager's hidden window registers
// for the arrival and removal of the kernel driver's device interfaces with
// a CWinDeviceNotices, and its WM_DEVICECHANGE handler rescans (the
// manager's RestartScan, on the GUI thread) when IsDriverDeviceChange says
// the broadcast concerns one of them.

#include <cstdint>

#include "orbo/usb/driver/DriverTypes.h"

namespace Orbo::USB::Driver {

class CWinDeviceNotices {
public:
    // Registers `window` (an HWND) for the interfaces of every class.
    explicit CWinDeviceNotices(void* window);
    // Unregisters; before the window is destroyed.
    ~CWinDeviceNotices();
    CWinDeviceNotices(const CWinDeviceNotices&) = delete;
    CWinDeviceNotices& operator=(const CWinDeviceNotices&) = delete;

    // Every class registered; otherwise the window hears of the classes
    // left out only through the general DBT_DEVNODES_CHANGED broadcast.
    bool Registered() const;

private:
    void* m_notices[LastInterfaceClass - FirstInterfaceClass + 1] = {};
};

// Whether a WM_DEVICECHANGE message (its wParam and lParam) is the arrival
// or removal of a device interface of one of the driver's classes.
bool IsDriverDeviceChange(std::uintptr_t wParam, std::intptr_t lParam);

}  // namespace Orbo::USB::Driver
