#pragma once

// One open handle of the virtual bus host: the connected socket to the
// device and everything the driver keeps for it (the outstanding read and
// write, bulk frames and interrupt packets not yet taken, the caller of a
// control code waiting for its reply).
//
// Two sides use it. Callers of the driver (any thread) use the operations
// of the first group; the driver's I/O thread polls the socket and calls
// OnReadable and OnWritable. One lock guards the state; the socket lives
// as long as the object, so a thread that holds a reference may use the
// descriptor without the lock.

#include "orbo/platform/UniqueFd.h"
#include "orbo/usb/driver/CompletionQueue.h"
#include "orbo/usb/driver/DriverTypes.h"
#include "orbo/usb/driver/InterruptQueue.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Orbo::USB::Driver {

class CVirtualBusConnection {
public:
    // Takes over `socket` (connected, granted, non-blocking). `wakeFd` is
    // the driver's eventfd that makes the I/O thread poll again.
    CVirtualBusConnection(CUniqueFd socket, Access access, Handle handle, int wakeFd);
    CVirtualBusConnection(const CVirtualBusConnection&) = delete;
    CVirtualBusConnection& operator=(const CVirtualBusConnection&) = delete;

    // --- Driver operations (any thread; see IUsbDriver for the contract) ---
    int Ioctl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
              std::size_t outputSize, std::size_t& returned);
    int Associate(CCompletionQueue& queue, std::uintptr_t key);
    int StartRead(void* buffer, std::size_t size);
    int StartWrite(const void* data, std::size_t size);
    int GetResult(Operation operation, std::chrono::milliseconds wait, std::size_t& bytes);
    int Cancel(Operation operation);
    int RegisterEvent(int eventFd);
    int UnregisterEvent(int eventFd);
    int ReadInterruptPacket(std::uint8_t* packet, std::size_t& count);
    // Ends the handle: shuts the socket down (the device sees the hang-up
    // at once) and forgets the caller's buffers and event.
    void Close();

    // --- I/O thread ---
    int Socket() const { return m_socket.Get(); }
    // Poll events wanted now; 0 when the socket is not to be polled.
    short PollEvents();
    // Runs on the I/O thread: receives the packets that wait.
    void OnReadable();
    // Runs on the I/O thread: sends the frame of a write the socket could
    // not take at once.
    void OnWritable();

private:
    enum class OpState { Idle, Pending, Done };
    struct OpResult {
        OpState state = OpState::Idle;
        int error = 0;
        std::size_t bytes = 0;
    };
    // A frame not yet taken by a read, or the error a read is to take.
    struct BulkEntry {
        std::vector<std::uint8_t> frame;
        int error = 0;
    };

    bool QueuesFullLocked() const;
    void DispatchLocked(const std::uint8_t* packet, std::size_t size);
    void OnIoctlReplyLocked(std::uint32_t status, const std::uint8_t* output, std::size_t outputSize);
    void OnBulkInLocked(const std::uint8_t* frame, std::size_t size, int error);
    void FinishLocked(Operation operation, int error, std::size_t bytes);
    void WakeIoThread();
    // Closes the connection for good with `error`: fails what is
    // outstanding; later operations fail with the same error.
    void LoseLocked(int error);
    int UsableLocked(bool needData) const;

    const Access m_access;
    const Handle m_handle;
    const int m_wakeFd;

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_closed = false;
    int m_lostError = 0;

    CCompletionQueue* m_queue = nullptr;
    std::uintptr_t m_key = 0;

    OpResult m_read;
    std::uint8_t* m_readBuffer = nullptr;
    std::size_t m_readSize = 0;

    OpResult m_write;
    bool m_writeQueued = false;          // m_writeFrame waits for the socket
    std::vector<std::uint8_t> m_writeFrame;  // type byte + frame, made on first need

    std::vector<BulkEntry> m_bulk;       // ring of frames not yet read
    std::size_t m_bulkHead = 0;
    std::size_t m_bulkCount = 0;
    CInterruptQueue m_interrupts;

    // Serialises control codes: one IOCTL in flight per handle, so that
    // replies need no matching.
    std::mutex m_ioctlLock;
    bool m_ioctlWaiting = false;
    bool m_ioctlDone = false;
    int m_ioctlError = 0;
    std::uint8_t* m_ioctlOutput = nullptr;
    std::size_t m_ioctlOutputSize = 0;
    std::size_t m_ioctlReturned = 0;

    // Receive buffer of the I/O thread.
    std::vector<std::uint8_t> m_receive;

    // Declared last, so that it closes first when the handle goes.
    const CUniqueFd m_socket;
};

}  // namespace Orbo::USB::Driver
