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
#include "orbo/usb/driver/IUsbDriver.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct libusb_context;

namespace Orbo::USB::Driver {

class CLibusbHandle;
struct LibusbInterface;

inline constexpr char LibusbPathPrefix[] = "usb:";
inline constexpr Handle LibusbFirstHandle = Handle{1} << 62;
inline constexpr std::uint16_t InstrumentVendorId = 0x2E0B;

class CLibusbDriver final : public IUsbDriver {
public:
    // Starts libusb and the event thread. Null, with the reason in
    // `whyNot`, when libusb cannot start (no usbfs, no memory).
    static std::unique_ptr<CLibusbDriver> Create(std::string& whyNot);
    // Closes every handle still open, waits (briefly) for libusb to give
    // their transfers back, and ends the event thread.
    ~CLibusbDriver() override;

    int Enumerate(InterfaceClass interfaceClass, std::vector<std::string>& paths) override;
    int ChangeNoticeFd() const override { return m_notices.Get(); }
    bool DrainChangeNotices() override;

    int Open(const std::string& path, Access access, Handle& handle) override;
    int Close(Handle handle) override;
    int Ioctl(Handle handle, std::uint32_t code, const void* input, std::size_t inputSize,
              void* output, std::size_t outputSize, std::size_t& returned) override;
    int Associate(Handle handle, CCompletionQueue& queue, std::uintptr_t key) override;
    int StartRead(Handle handle, void* buffer, std::size_t size) override;
    int StartWrite(Handle handle, const void* data, std::size_t size) override;
    int GetResult(Handle handle, Operation operation, std::chrono::milliseconds wait,
                  std::size_t& bytes) override;
    int Cancel(Handle handle, Operation operation) override;
    int RegisterEvent(Handle handle, int eventFd) override;
    int UnregisterEvent(Handle handle, int eventFd) override;
    int ReadInterruptPacket(Handle handle, std::uint8_t* packet, std::size_t& count) override;

private:
    explicit CLibusbDriver(libusb_context* context);
    std::shared_ptr<CLibusbHandle> Find(Handle handle);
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

    std::mutex m_lock;
    std::condition_variable m_closedChanged;
    std::map<Handle, std::shared_ptr<CLibusbHandle>> m_handles;
    std::vector<std::shared_ptr<CLibusbHandle>> m_closing;  // closed, transfers still out
    Handle m_nextHandle = LibusbFirstHandle;
    bool m_stopping = false;
    bool m_stopThread = false;

    std::thread m_eventThread;
};

}  // namespace Orbo::USB::Driver
