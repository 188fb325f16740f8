#pragma once

// The Windows backend of the USB driver layer: instruments through the
// maker's kernel driver. Device interfaces are found by the class GUID of
// each InterfaceClass through SetupAPI and opened exclusively with
// CreateFileW; control codes go through DeviceIoControl, bulk reads and
// writes are overlapped requests that end on an I/O completion port, which
// one I/O thread of the driver serves for as long as the driver lives.
//
// A device path is the interface's path as SetupAPI gives it ("\\?\...");
// paths that do not start with "\\?\" or "\\.\" are not of this backend.
// Handles count up from 1 and are never reused.
//
// Device-change notices do not come through ChangeNoticeFd (-1 here): see
// WinDeviceNotices.h for the manager's hidden window.

#include "orbo/usb/driver/ClosedHandles.h"
#include "orbo/usb/driver/HandleDriver.h"
#include "orbo/usb/driver/WinDeviceControl.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Orbo::USB::Driver {

class CWinUsbHandle;
extern template class CHandleDriver<CWinUsbHandle>;  // in WinUsbDriver.cpp

class CWinUsbDriver final : public CHandleDriver<CWinUsbHandle> {
public:
    // Lists the device paths (UTF-8) of the present interfaces of one
    // class: 0 or an errno. The product's is EnumerateDeviceInterfaces.
    using Enumerator = std::function<int(InterfaceClass, std::vector<std::string>&)>;

    // The product's driver: SetupAPI and DeviceIoControl.
    CWinUsbDriver();
    // Tests stand in for the enumeration and for the kernel driver's
    // control codes.
    CWinUsbDriver(Enumerator enumerate, std::unique_ptr<IWinDeviceControl> control);
    // Closes every handle still open, waits (briefly) for the kernel to
    // give their requests back, and ends the I/O thread.
    ~CWinUsbDriver() override;

    int ChangeNoticeFd() const override { return -1; }
    bool DrainChangeNotices() override { return false; }

    int Open(const std::string& path, Access access, Handle& handle) override;
    int Close(Handle handle) override;

private:
    int ListDevices(InterfaceClass interfaceClass, std::vector<std::string>& paths) override;
    void WakeIoThread();
    void IoThread();
    // Lets go of closed handles that the kernel has given everything back of.
    void ReleaseIdle();

    const Enumerator m_enumerate;
    const std::unique_ptr<IWinDeviceControl> m_control;
    void* m_port = nullptr;  // the I/O completion port

    CClosedHandles<CWinUsbHandle> m_closing;  // under m_lock: closed, requests still out

    std::thread m_ioThread;
};

}  // namespace Orbo::USB::Driver
