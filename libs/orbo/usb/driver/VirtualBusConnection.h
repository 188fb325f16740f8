#pragma once

// One open handle of the virtual bus host: the connected socket to the
// device and everything the driver keeps for it (the outstanding read and
// write, bulk frames and interrupt packets not yet taken, the caller of a
// control code waiting for its reply).
//
// Two sides use it. Callers of the driver (any thread) use the operations
// of the first group; the driver's I/O thread polls the socket and calls
// OnReadable and OnWritable. One lock (CPipeHandle's) guards the state; the
// socket lives as long as the object, so a thread that holds a reference
// may use the descriptor without the lock.

#include "orbo/platform/UniqueFd.h"
#include "orbo/usb/driver/DriverTypes.h"
#include "orbo/usb/driver/PipeHandle.h"
#include "orbo/usb/driver/QueuedInterrupts.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Orbo::USB::Driver {

class CVirtualBusConnection final : public CQueuedInterrupts<CPipeHandle> {
public:
    // Takes over `socket` (connected, granted, non-blocking). `wakeFd` is
    // the driver's eventfd that makes the I/O thread poll again.
    CVirtualBusConnection(CUniqueFd socket, Access access, Handle handle, int wakeFd);

    // --- Driver operations (any thread; see IUsbDriver for the contract;
    // the bulk pipe's are CPipeHandle's; the arguments are checked by
    // CHandleDriver). Close also shuts the socket down: the device sees the
    // hang-up at once. ---
    int Ioctl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
              std::size_t outputSize, std::size_t& returned);

    // --- I/O thread ---
    int Socket() const { return m_socket.Get(); }
    // Poll events wanted now; 0 when the socket is not to be polled.
    short PollEvents();
    // Runs on the I/O thread: receives the packets that wait.
    void OnReadable();
    // Runs on the I/O thread: sends the frame of a write the socket could
    // not take at once.
    void OnWritable();
    // The device hung up on this connection (end of file, a reset): true
    // once, for the I/O thread, which then counts the device as gone.
    bool TakeHangUp();

private:
    // CPipeHandle: a read takes the oldest frame waiting, else the next
    // that comes; a write goes out at once, or waits for the I/O thread.
    int IssueReadLocked() override;
    int IssueWriteLocked(const void* data, std::size_t size) override;
    void StopTransferLocked(Operation operation) override;
    void ReleaseOnLossLocked() override;
    void ReleaseOnCloseLocked() override;
    bool FrameWaitingLocked() const override { return m_bulkCount > 0; }

    // The socket is read again once there is room.
    void PacketTakenLocked(bool wasFull) override;
    bool QueuesFullLocked() const;
    void DispatchLocked(const std::uint8_t* packet, std::size_t size);
    void OnIoctlReplyLocked(std::uint32_t status, const std::uint8_t* output, std::size_t outputSize);
    void OnBulkInLocked(const std::uint8_t* frame, std::size_t size, int error);
    void WakeIoThread();

    const int m_wakeFd;
    bool m_hungUp = false;  // seen by OnReadable, not yet taken

    bool m_writeQueued = false;          // m_writeFrame waits for the socket
    std::vector<std::uint8_t> m_writeFrame;  // type byte + frame, made on first need

    std::vector<WaitingFrame> m_bulk;       // ring of frames not yet read
    std::size_t m_bulkHead = 0;
    std::size_t m_bulkCount = 0;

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
