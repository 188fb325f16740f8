#pragma once

// One open handle of the Windows backend: the device file from CreateFileW
// and everything the driver keeps for it (the one bulk read and write, each
// an overlapped request that ends on the driver's completion port, the
// registered interrupt event).
//
// Reads and writes are overlapped requests from buffers of the handle's own
// (CTransferHandle): Cancel and Close never wait for the kernel to give one
// back. The object itself (its OVERLAPPED structures and buffers) lives
// until the kernel has given back every request (IsIdle); the device file
// is closed at Close already, so the device is free again at once.
//
// Callers of the driver use the operations of the first group on any
// thread; OnCompleted runs on the driver's I/O thread.

#include "orbo/usb/driver/WinApi.h"

#include "orbo/usb/driver/DriverTypes.h"
#include "orbo/usb/driver/TransferHandle.h"
#include "orbo/usb/driver/WinDeviceControl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Orbo::USB::Driver {

class CWinUsbHandle;

// One overlapped bulk request of a handle. `overlapped` comes first, so the
// I/O thread finds the request from the OVERLAPPED pointer the port gives.
struct WinPipeRequest {
    OVERLAPPED overlapped{};
    CWinUsbHandle* owner = nullptr;
    Operation operation = Operation::Read;
};

class CWinUsbHandle final : public CTransferHandle, public std::enable_shared_from_this<CWinUsbHandle> {
public:
    // Takes over `file`; a data handle's is overlapped and on the driver's
    // completion port. `wakeIoThread` makes the I/O thread look at closed
    // handles again (a control code of a closed handle came back).
    CWinUsbHandle(HANDLE file, std::string path, Access access, Handle handle,
                  IWinDeviceControl& control, std::function<void()> wakeIoThread);
    // Only once IsIdle (or when nothing was ever started).
    ~CWinUsbHandle() override;

    // False when the handle lacks what it needs (its control event).
    bool Usable() const;
    const std::string& Path() const { return m_path; }

    // --- Driver operations (any thread; see IUsbDriver for the contract;
    // the bulk pipe's are CPipeHandle's; the arguments are checked by
    // CHandleDriver). Close also cancels a control code of another thread
    // and closes the device file (once no control code is inside it); it
    // does not wait. ---
    int Ioctl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
              std::size_t outputSize, std::size_t& returned);
    int RegisterEvent(EventHandle event);
    int UnregisterEvent(EventHandle event);
    int ReadInterruptPacket(std::uint8_t* packet, std::size_t& count);

    // Closed, its file closed, and the kernel holds nothing of it.
    bool IsIdle();

    // --- I/O thread ---
    // One of this handle's bulk requests came back with `win32Error` and
    // `bytes` (untrusted count).
    void OnCompleted(WinPipeRequest& request, DWORD win32Error, DWORD bytes);

private:
    // CTransferHandle: the bulk requests.
    int SubmitLocked(Operation operation) override;
    void CancelSubmittedLocked(Operation operation) override;
    void ReleaseOnCloseLocked() override;

    void CloseFileLocked();

    // Control codes go through the seam outside m_lock, under m_controlLock
    // (one per handle at a time); the file stays open meanwhile.
    // BeginControlLocked counts the call in and gives the device;
    // EndControl counts it out with the lock taken again, closes the file
    // when the handle was closed meanwhile, and returns EBADF then.
    WinDevice BeginControlLocked();
    int EndControl(std::unique_lock<std::mutex>& lock);
    // The errno of a control code's result (0 for ERROR_SUCCESS); one after
    // which the connection is over loses it.
    int ControlErrorLocked(std::uint32_t result);
    // The errno value of a failure on this handle. Windows fails I/O on a
    // handle whose device was removed with ERROR_GEN_FAILURE, as it fails
    // a stalled request: whether the device's path still leads anywhere
    // tells the two apart.
    int ErrnoOfFailure(std::uint32_t win32Error) const;
    std::uint32_t IssueEvent(const WinDevice& device, std::uint32_t code, HANDLE event);

    HANDLE m_file;
    const std::string m_path;
    IWinDeviceControl& m_control;
    const std::function<void()> m_wakeIoThread;
    HANDLE m_controlEvent = nullptr;  // data handles: overlapped control codes

    std::mutex m_controlLock;
    int m_controlsBusy = 0;  // control codes inside the kernel now

    WinPipeRequest m_readRequest;
    WinPipeRequest m_writeRequest;

    // The registered interrupt event: our duplicate, which the kernel
    // driver signals, and the caller's value, to match UnregisterEvent.
    HANDLE m_event = nullptr;
    HANDLE m_eventGiven = nullptr;
};

}  // namespace Orbo::USB::Driver
