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

#include "orbo/usb/driver/IUsbDriver.h"
#include "orbo/usb/driver/WinDeviceControl.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Orbo::USB::Driver {

class CWinUsbHandle;

class CWinUsbDriver final : public IUsbDriver {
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

    int Enumerate(InterfaceClass interfaceClass, std::vector<std::string>& paths) override;
    int ChangeNoticeFd() const override { return -1; }
    bool DrainChangeNotices() override { return false; }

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
    int RegisterEvent(Handle handle, EventHandle event) override;
    int UnregisterEvent(Handle handle, EventHandle event) override;
    int ReadInterruptPacket(Handle handle, std::uint8_t* packet, std::size_t& count) override;

private:
    std::shared_ptr<CWinUsbHandle> Find(Handle handle);
    void WakeIoThread();
    void IoThread();
    // Lets go of closed handles that the kernel has given everything back of.
    void ReleaseIdle();

    const Enumerator m_enumerate;
    const std::unique_ptr<IWinDeviceControl> m_control;
    void* m_port = nullptr;  // the I/O completion port

    std::mutex m_lock;
    std::condition_variable m_closedChanged;
    std::map<Handle, std::shared_ptr<CWinUsbHandle>> m_handles;
    std::vector<std::shared_ptr<CWinUsbHandle>> m_closing;  // closed, requests still out
    Handle m_nextHandle = 1;
    bool m_stopping = false;

    std::thread m_ioThread;
};

}  // namespace Orbo::USB::Driver
