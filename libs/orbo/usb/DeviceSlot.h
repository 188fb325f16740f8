#pragma once

// One place in the manager's table for a device: its path and record, the
// open handle, and the state of its one read and one write.
//
// Threads: only the GUI thread changes the path, the record and whether the
// device is open. The completion thread and the event-listener thread read
// the handle, the flags and the callback, and clear the pending flags; those
// fields are atomics. A worker thread holds callbackLock while it checks the
// slot and calls into the stream, so that ClosePort can wait until no such
// call runs.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "orbo/platform/WakeEvent.h"
#include "orbo/usb/USBDeviceInfo.h"
#include "orbo/usb/driver/DriverTypes.h"

namespace Orbo::USB {

class IStreamCallback;

// Size of each slot's read and write buffer: the largest frame.
constexpr size_t kIOBufferSize = Driver::MaxTransferSize;

struct DeviceSlot {
    explicit DeviceSlot(uint8_t slotIndex);
    ~DeviceSlot();
    DeviceSlot(const DeviceSlot&) = delete;
    DeviceSlot& operator=(const DeviceSlot&) = delete;

    // Back to a free slot: no path, no record, no handle, flags cleared.
    // GUI thread; the device must not be open.
    void Free();
    // The I/O state of a closed device; path and record stay. GUI thread.
    void ClearIOState();

    // The write has ended (any thread): clears writePending and wakes
    // whoever waits for it.
    void EndWrite();
    // Waits until no write is pending; false when the limit came first.
    // GUI thread. A condition, not a poll: the next frame goes out as soon
    // as the previous one has.
    bool WaitWriteEnded(std::chrono::milliseconds limit);

    std::string path;  // empty while the slot is free
    const uint8_t index;
    std::atomic<Driver::Handle> handle{Driver::InvalidHandle};
    std::atomic<bool> open{false};
    std::atomic<bool> firstRead{false};
    std::unique_ptr<CUSBDeviceInfo> info;
    std::atomic<IStreamCallback*> callback{nullptr};
    std::atomic<bool> readPending{false};
    std::atomic<bool> writePending{false};
    std::atomic<bool> closing{false};
    bool eventCapable = false;
    const std::unique_ptr<uint8_t[]> readBuffer;
    const std::unique_ptr<uint8_t[]> writeBuffer;
    std::atomic<intptr_t> writeTag{0};
    std::atomic<int> writeId{-1};

    // Signalled by the driver while interrupt packets wait.
    Platform::CWakeEvent interruptEvent;
    std::mutex callbackLock;

private:
    std::mutex m_writeLock;
    std::condition_variable m_writeEnded;
};

}  // namespace Orbo::USB
