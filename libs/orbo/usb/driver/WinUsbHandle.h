#pragma once

// One open handle of the Windows backend: the device file from CreateFileW
// and everything the driver keeps for it (the one bulk read and write, each
// an overlapped request that ends on the driver's completion port, the
// registered interrupt event).
//
// Reads and writes go through buffers of the handle's own, so the caller's
// read buffer is touched only under the lock while the read is still the
// caller's: Cancel and Close forget it at once and never wait for the
// kernel to give a request back. The object itself (its OVERLAPPED
// structures and buffers) lives until the kernel has given back every
// request (IsIdle); the device file is closed at Close already, so the
// device is free again at once.
//
// Callers of the driver use the operations of the first group on any
// thread; OnCompleted runs on the driver's I/O thread.

#include "orbo/usb/driver/WinApi.h"

#include "orbo/usb/driver/CompletionQueue.h"
#include "orbo/usb/driver/DriverTypes.h"
#include "orbo/usb/driver/WinDeviceControl.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Orbo::USB::Driver {

class CWinUsbHandle;

// One overlapped bulk request of a handle. `overlapped` comes first, so the
// I/O thread finds the request from the OVERLAPPED pointer the port gives.
struct WinPipeRequest {
    OVERLAPPED overlapped{};
    CWinUsbHandle* owner = nullptr;
    Operation operation = Operation::Read;
    bool inFlight = false;  // the kernel holds it
    bool stale = false;     // cancelled or closed: what it brings back is dropped
};

class CWinUsbHandle : public std::enable_shared_from_this<CWinUsbHandle> {
public:
    // Takes over `file`; a data handle's is overlapped and on the driver's
    // completion port. `wakeIoThread` makes the I/O thread look at closed
    // handles again (a control code of a closed handle came back).
    CWinUsbHandle(HANDLE file, std::string path, Access access, Handle handle,
                  IWinDeviceControl& control, std::function<void()> wakeIoThread);
    // Only once IsIdle (or when nothing was ever started).
    ~CWinUsbHandle();
    CWinUsbHandle(const CWinUsbHandle&) = delete;
    CWinUsbHandle& operator=(const CWinUsbHandle&) = delete;

    // False when the handle lacks what it needs (its control event).
    bool Usable() const;
    const std::string& Path() const { return m_path; }

    // --- Driver operations (any thread; see IUsbDriver for the contract) ---
    int Ioctl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
              std::size_t outputSize, std::size_t& returned);
    int Associate(CCompletionQueue& queue, std::uintptr_t key);
    int StartRead(void* buffer, std::size_t size);
    int StartWrite(const void* data, std::size_t size);
    int GetResult(Operation operation, std::chrono::milliseconds wait, std::size_t& bytes);
    int Cancel(Operation operation);
    int RegisterEvent(EventHandle event);
    int UnregisterEvent(EventHandle event);
    int ReadInterruptPacket(std::uint8_t* packet, std::size_t& count);

    // Ends the handle: forgets the caller's buffer and queue, cancels what
    // the kernel holds and closes the device file (once no control code of
    // another thread is inside it). Does not wait.
    void Close();
    // Closed, its file closed, and the kernel holds nothing of it.
    bool IsIdle();

    // --- I/O thread ---
    // One of this handle's bulk requests came back with `win32Error` and
    // `bytes` (untrusted count).
    void OnCompleted(WinPipeRequest& request, DWORD win32Error, DWORD bytes);

private:
    enum class OpState { Idle, Pending, Done };
    struct OpResult {
        OpState state = OpState::Idle;
        int error = 0;
        std::size_t bytes = 0;
    };

    int UsableLocked(bool needData) const;
    int IssueReadLocked();
    int IssueWriteLocked();
    void FinishLocked(Operation operation, int error, std::size_t bytes);
    void CancelLocked(WinPipeRequest& request);
    // The device is gone (or left a control code unanswered): fails what
    // is outstanding; later operations fail with `error`.
    void LoseLocked(int error);
    void CloseFileLocked();

    // Control codes go through the seam outside m_lock, under m_controlLock
    // (one per handle at a time); the file stays open meanwhile.
    // BeginControlLocked counts the call in and gives the device;
    // EndControl counts it out with the lock taken again, closes the file
    // when the handle was closed meanwhile, and returns EBADF then.
    WinDevice BeginControlLocked();
    int EndControl(std::unique_lock<std::mutex>& lock);
    std::uint32_t IssueEvent(const WinDevice& device, std::uint32_t code, HANDLE event);

    HANDLE m_file;
    const std::string m_path;
    const Access m_access;
    const Handle m_handle;
    IWinDeviceControl& m_control;
    const std::function<void()> m_wakeIoThread;
    HANDLE m_controlEvent = nullptr;  // data handles: overlapped control codes

    std::mutex m_controlLock;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_closed = false;
    int m_lostError = 0;
    int m_controlsBusy = 0;  // control codes inside the kernel now

    CCompletionQueue* m_queue = nullptr;
    std::uintptr_t m_key = 0;

    OpResult m_read;
    WinPipeRequest m_readRequest;
    std::uint8_t* m_readBuffer = nullptr;  // the caller's, while the read is theirs
    std::size_t m_readSize = 0;
    std::vector<std::uint8_t> m_readData;

    OpResult m_write;
    WinPipeRequest m_writeRequest;
    std::size_t m_writeSize = 0;
    std::vector<std::uint8_t> m_writeData;

    // The registered interrupt event: our duplicate, which the kernel
    // driver signals, and the caller's value, to match UnregisterEvent.
    HANDLE m_event = nullptr;
    HANDLE m_eventGiven = nullptr;
};

}  // namespace Orbo::USB::Driver
