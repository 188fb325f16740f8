#pragma once

// The libusb backend of the USB driver layer: real instruments through the
// kernel's usbfs. Interface class 1 lists every vendor-specific interface
// of a device of the instrument maker that has one bulk IN, one bulk OUT
// and one interrupt IN endpoint; the other classes list nothing here.
//
// A device path is "usb:<bus>-<port>[.<port>...]@<address>:<interface>",
// stable for one plug; the address changes at every plug. Handles count up from LibusbFirstHandle, apart from the virtual
// bus's, so both backends can share one completion queue.
//
// One event thread of the driver handles libusb's events: transfer
// completions and hotplug notices come on it. It lives as long as the
// driver object.

#include "orbo/platform/UniqueFd.h"
#include "orbo/usb/driver/ClosedHandles.h"
#include "orbo/usb/driver/HandleDriver.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

struct libusb_context;

namespace Orbo::USB::Driver {

class CLibusbHandle;
extern template class CHandleDriver<CLibusbHandle>;  // in LibusbDriver.cpp

inline constexpr char LibusbPathPrefix[] = "usb:";
inline constexpr Handle LibusbFirstHandle = Handle{1} << 62;
inline constexpr std::uint16_t InstrumentVendorId = 0x2E0B;

class CLibusbDriver final : public CHandleDriver<CLibusbHandle> {
public:
    // Starts libusb and the event thread. Null, with the reason in
    // `whyNot`, when libusb cannot start (no usbfs, no memory).
    static std::unique_ptr<CLibusbDriver> Create(std::string& whyNot);
    // Closes every handle still open, waits (briefly) for libusb to give
    // their transfers back, and ends the event thread.
    ~CLibusbDriver() override;

    int ChangeNoticeFd() const override { return m_notices.Get(); }
    bool DrainChangeNotices() override;

    int Open(const std::string& path, Access access, Handle& handle) override;
    int Close(Handle handle) override;

private:
    explicit CLibusbDriver(libusb_context* context);
    // Interface class 1 only: the instrument's interfaces.
    int ListDevices(InterfaceClass interfaceClass, std::vector<std::string>& paths) override;
    void EventThread();
    // Closes the libusb handles of closed handles that libusb has given
    // everything back of. Not under m_lock.
    void FinalizeIdle();
    void WakeEventThread();

    libusb_context* const m_context;
    const std::string m_driverTag;
    // eventfd (hotplug) or timerfd (rescan each second). The hotplug callback
    // writes it on the event thread: it closes after the destructor has
    // ended that thread.
    CUniqueFd m_notices;
    bool m_hotplug = false;
    int m_hotplugHandle = 0;

    // Under m_lock:
    // Closed, until the libusb handle is closed (Finalize): an Open of the
    // same path waits for it.
    CClosedHandles<CLibusbHandle> m_closing;
    bool m_stopThread = false;

    std::thread m_eventThread;
};

}  // namespace Orbo::USB::Driver
