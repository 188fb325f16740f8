#pragma once

// One open handle of the libusb backend: the claimed interface of a device
// and everything the driver keeps for it (the one bulk read and write, the
// interrupt transfer that is always outstanding on a data handle, the
// interrupt packets not yet taken).
//
// Reads and writes are libusb transfers from buffers of the handle's own
// (CTransferHandle): Cancel and Close never wait for libusb to give one
// back. The libusb device handle is closed (Finalize) only once no transfer
// and no control request of it is in flight any more.
//
// Callers of the driver use the operations of the first group on any
// thread; the transfer callbacks run on the driver's event thread.

#include "orbo/usb/driver/DriverTypes.h"
#include "orbo/usb/driver/QueuedInterrupts.h"
#include "orbo/usb/driver/TransferHandle.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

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

class CLibusbHandle final : public CQueuedInterrupts<CTransferHandle> {
public:
    // Takes over `device`, whose interface is claimed. A data handle starts
    // its interrupt transfer at once. `wakeEventThread` makes the driver's
    // event thread look at closed handles again (a control request of a
    // closed handle came back).
    CLibusbHandle(libusb_device_handle* device, std::string path, const LibusbInterface& pipes,
                  Access access, Handle handle, std::string driverTag,
                  std::function<void()> wakeEventThread);
    // Only once Close has been called and IsIdle is true.
    ~CLibusbHandle() override;

    const std::string& Path() const { return m_path; }

    // --- Driver operations (any thread; see IUsbDriver for the contract;
    // the bulk pipe's are CPipeHandle's; the arguments are checked by
    // CHandleDriver). Close also cancels the interrupt transfer; it does not
    // wait for libusb. ---
    int Ioctl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
              std::size_t outputSize, std::size_t& returned);

    // Closed, and libusb holds nothing of it: Finalize may run.
    bool IsIdle();
    // Releases the interface and closes the libusb handle, after IsIdle;
    // not under any lock of the driver. Later calls do nothing.
    void Finalize();

private:
    // The interrupt transfer, always outstanding on a data handle while
    // there is room for its packets. `stale`: cancelled (the handle closed
    // or the connection lost), so what it brings back is dropped.
    struct InterruptPipe {
        libusb_transfer* transfer = nullptr;
        bool inFlight = false;
        bool stale = false;
    };

    // CTransferHandle: the bulk transfers.
    int SubmitLocked(Operation operation) override;
    void CancelSubmittedLocked(Operation operation) override;
    void ReleaseOnLossLocked() override;
    void ReleaseOnCloseLocked() override;

    // Transfer callbacks: run on the driver's event thread.
    static void OnReadDone(libusb_transfer* transfer);
    static void OnWriteDone(libusb_transfer* transfer);
    static void OnInterruptDone(libusb_transfer* transfer);
    void OnBulkDone(Operation operation, const libusb_transfer& transfer);

    // An entry was taken: the pipe is read again if it stopped for room.
    void PacketTakenLocked(bool) override { SubmitInterruptLocked(); }
    void SubmitInterruptLocked();
    void CancelInterruptLocked();

    libusb_device_handle* m_device;
    const std::string m_path;
    const LibusbInterface m_pipes;
    const std::string m_driverTag;
    const std::function<void()> m_wakeEventThread;

    std::mutex m_finalizeLock;
    int m_controlsBusy = 0;  // control requests inside libusb now

    libusb_transfer* m_readTransfer = nullptr;
    libusb_transfer* m_writeTransfer = nullptr;

    InterruptPipe m_interruptPipe;
    bool m_interruptStopped = false;  // an interrupt error ended the pipe
    std::array<std::uint8_t, InterruptPacketSize> m_interruptData{};
};

// errno value of a libusb error code, and of a transfer status.
int ErrnoFromLibusb(int libusbError);
int ErrnoFromTransferStatus(int status);

}  // namespace Orbo::USB::Driver
