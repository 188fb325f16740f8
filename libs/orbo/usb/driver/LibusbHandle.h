#pragma once

// One open handle of the libusb backend: the claimed interface of a device
// and everything the driver keeps for it (the one bulk read and write, the
// interrupt transfer that is always outstanding on a data handle, the
// interrupt packets not yet taken).
//
// Reads and writes go through buffers of the handle's own, so the caller's
// read buffer is touched only under the lock while the read is still the
// caller's: Cancel and Close forget it at once and never wait for libusb to
// give a transfer back. The libusb device handle is closed (Finalize) only
// once no transfer and no control request of it is in flight any more.
//
// Callers of the driver use the operations of the first group on any
// thread; the transfer callbacks run on the driver's event thread.

#include "orbo/usb/driver/CompletionQueue.h"
#include "orbo/usb/driver/DriverTypes.h"
#include "orbo/usb/driver/InterruptQueue.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct libusb_device_handle;
struct libusb_transfer;

namespace Orbo::USB::Driver {

// Where the claimed interface's pipes are, read from its descriptors.
struct LibusbInterface {
    std::uint8_t number = 0;
    std::uint8_t bulkIn = 0;
    std::uint8_t bulkOut = 0;
    std::uint16_t bulkOutPacketSize = 0;
    std::uint8_t interruptIn = 0;
    // String-descriptor indexes for the string-index control codes.
    std::uint8_t manufacturerIndex = 0;
    std::uint8_t productIndex = 0;
    std::uint8_t serialIndex = 0;
    std::uint8_t interfaceIndex = 0;
};

class CLibusbHandle {
public:
    // Takes over `device`, whose interface is claimed. A data handle starts
    // its interrupt transfer at once. `wakeEventThread` makes the driver's
    // event thread look at closed handles again (a control request of a
    // closed handle came back).
    CLibusbHandle(libusb_device_handle* device, std::string path, const LibusbInterface& pipes,
                  Access access, Handle handle, std::string driverTag,
                  std::function<void()> wakeEventThread);
    // Only once Close has been called and IsIdle is true.
    ~CLibusbHandle();
    CLibusbHandle(const CLibusbHandle&) = delete;
    CLibusbHandle& operator=(const CLibusbHandle&) = delete;

    const std::string& Path() const { return m_path; }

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

    // Ends the handle: forgets the caller's buffers, queue and event and
    // cancels what libusb still holds. Does not wait.
    void Close();
    // Closed, and libusb holds nothing of it: Finalize may run.
    bool IsIdle();
    // Releases the interface and closes the libusb handle, after IsIdle;
    // not under any lock of the driver. Later calls do nothing.
    void Finalize();

private:
    enum class OpState { Idle, Pending, Done };
    struct OpResult {
        OpState state = OpState::Idle;
        int error = 0;
        std::size_t bytes = 0;
    };
    // One libusb transfer of this handle. `stale`: it was cancelled or its
    // handle closed, so what it brings back is dropped.
    struct Pipe {
        libusb_transfer* transfer = nullptr;
        bool inFlight = false;
        bool stale = false;
    };

    // Transfer callbacks: run on the driver's event thread.
    static void OnReadDone(libusb_transfer* transfer);
    static void OnWriteDone(libusb_transfer* transfer);
    static void OnInterruptDone(libusb_transfer* transfer);

    int UsableLocked(bool needData) const;
    int SubmitReadLocked();
    int SubmitWriteLocked();
    void SubmitInterruptLocked();
    void FinishLocked(Operation operation, int error, std::size_t bytes);
    void CancelLocked(Pipe& pipe);
    // The device is gone (or a control request went unanswered): fails
    // what is outstanding; later operations fail with `error`.
    void LoseLocked(int error);

    libusb_device_handle* m_device;
    const std::string m_path;
    const LibusbInterface m_pipes;
    const Access m_access;
    const Handle m_handle;
    const std::string m_driverTag;
    const std::function<void()> m_wakeEventThread;

    std::mutex m_finalizeLock;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_closed = false;
    int m_lostError = 0;
    int m_controlsBusy = 0;  // control requests inside libusb now

    CCompletionQueue* m_queue = nullptr;
    std::uintptr_t m_key = 0;

    OpResult m_read;
    Pipe m_readPipe;
    std::uint8_t* m_readBuffer = nullptr;  // the caller's, while the read is theirs
    std::size_t m_readSize = 0;
    std::vector<std::uint8_t> m_readData;

    OpResult m_write;
    Pipe m_writePipe;
    std::size_t m_writeSize = 0;
    std::vector<std::uint8_t> m_writeData;

    Pipe m_interruptPipe;
    bool m_interruptStopped = false;  // an interrupt error ended the pipe
    std::array<std::uint8_t, InterruptPacketSize> m_interruptData{};
    CInterruptQueue m_interrupts;  // packets not yet taken
};

// errno value of a libusb error code, and of a transfer status.
int ErrnoFromLibusb(int libusbError);
int ErrnoFromTransferStatus(int status);

}  // namespace Orbo::USB::Driver
