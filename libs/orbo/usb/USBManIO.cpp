// Device I/O on the GUI thread: open, close, the one outstanding read and
// the asynchronous and synchronous writes.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "orbo/ThreadCheck.h"
#include "orbo/usb/IFactoryCallback.h"
#include "orbo/usb/USBMan.h"
#include "orbo/usb/WriteIdCounter.h"
#include "orbo/usb/XUSBException.h"

namespace Orbo::USB {

using namespace std::chrono_literals;
using Driver::Handle;
using Driver::InvalidHandle;
using Driver::Operation;

namespace {

constexpr int kInterruptDrainMax = 1024;
// The Ctrl version query (protocol 7, version 0, message 0, no body): a
// device with a read outstanding answers it, which ends that read.
constexpr uint8_t kWakeUpFrame[18] = {0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x07, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x47, 0xD3};

}  // namespace

DeviceSlot& CUSBMan::SlotOf(int slot) const
{
    if (!HasDevice(slot))
        throw XUSBException(kUSBOpenFailed, ENODEV);
    return *m_slots[slot];
}

DeviceSlot& CUSBMan::OpenSlotOf(int slot, int failureCode) const
{
    if (!IsOpen(slot))
        throw XUSBException(failureCode, ENODEV);
    return *m_slots[slot];
}

void CUSBMan::OpenPort(int slot, IStreamCallback* callback, bool startReading)
{
    ORBO_ASSERT_GUI_THREAD();
    DeviceSlot& s = SlotOf(slot);

    Handle handle = InvalidHandle;
    if (const int error = m_driver->Open(s.Path(), Driver::Access::Data, handle)) {
        if (error == EBUSY) {
            SetInUseByOther(slot, true);
            m_callback->OnDeviceError(slot, s.Path(),
                                      USBResult(kUSBInUse, static_cast<uint32_t>(error)));
            throw XUSBException(kUSBInUse, 0);
        }
        throw XUSBException(kUSBOpenFailed, static_cast<uint32_t>(error));
    }

    try {
        OpenSteps(s, handle, callback, startReading);
    } catch (const XUSBException&) {
        // No handle outlives a failed open; a completion of the first read
        // that may be calling the stream is waited for.
        m_driver->Close(handle);
        s.AbortOpen();
        throw;
    }
}

void CUSBMan::OpenSteps(DeviceSlot& s, Handle handle, IStreamCallback* callback,
                        bool startReading)
{
    if (s.EventCapable()) {
        uint8_t packet[Driver::InterruptPacketSize];
        for (int i = 0; i < kInterruptDrainMax; ++i) {
            size_t count = 0;
            if (const int error = m_driver->ReadInterruptPacket(handle, packet, count))
                throw XUSBException(kUSBInterruptFailed, static_cast<uint32_t>(error));
            if (count == 0)
                break;
        }
        s.InterruptEvent().Reset();  // a signal of the previous device's
        if (const int error = m_driver->RegisterEvent(handle, s.InterruptEvent().Native()))
            throw XUSBException(kUSBRegisterEventFailed, static_cast<uint32_t>(error));
    }

    s.BeginOpen(handle, callback);
    auto graceEnds = std::chrono::steady_clock::time_point();
    if (startReading) {
        if (const int error = m_driver->Associate(handle, m_completionQueue, s.index))
            throw XUSBException(kUSBCompletionQueueFailed, static_cast<uint32_t>(error));
        // The grace of the first read is a time, not a wait: the GUI thread
        // goes on (with other devices' work) while it lasts.
        graceEnds = std::chrono::steady_clock::now() + m_timings.firstReadGrace;
        ReadAsync(s.index, s.ReadBuffer(), kIOBufferSize);
    }
    s.EndOpen(graceEnds);
}

void CUSBMan::ClosePort(int slot)
{
    ORBO_ASSERT_GUI_THREAD();
    if (!IsOpen(slot))
        return;
    DeviceSlot& s = *m_slots[slot];
    const Handle handle = s.BeginClose();

    bool failed = false;
    USBResult failure;
    if (s.ReadPending() || s.WritePending())
        CancelPending(slot);
    if (s.EventCapable()) {
        if (const int error = m_driver->UnregisterEvent(handle, s.InterruptEvent().Native())) {
            failed = true;
            failure = USBResult(kUSBUnregisterEventFailed, static_cast<uint32_t>(error));
        }
    }
    // Closed in any case, so that a failed close leaks no handle. The driver
    // posts nothing more for it; completions already queued no longer match
    // the slot's handle once it is cleared.
    m_driver->Close(handle);

    // Waits for a worker thread that is calling into the stream; after this
    // none will, and none will take a completion of this handle for the
    // slot's next open.
    s.EndClose();
    if (failed) {
        s.Free();
        // Not at once: a removal in progress may be what closes it.
        CallAfter([this] { TakeUpWaiting(); });
        throw XUSBException(failure);
    }
}

// The wake-up frame is the device's to take: a device that takes no frame
// holds the close (and so the GUI thread) no longer than wakeUpWait for it,
// and as long again for its answer.
void CUSBMan::CancelPending(int slot)
{
    DeviceSlot& s = *m_slots[slot];
    try {
        // What waits behind the write in flight never goes out: the wake-up
        // frame follows that write alone.
        s.DropQueuedWrites();
        if (s.WritePending())
            m_driver->Cancel(s.Handle(), Operation::Write);
        if (s.ReadPending()) {
            const size_t size = sizeof kWakeUpFrame;
            const auto writeWait = std::min(m_timings.wakeUpWait, m_timings.syncWriteTimeout);
            if (WriteWithin(slot, kWakeUpFrame, size, m_timings.syncWaitForPending, writeWait) ==
                static_cast<int>(size))
                s.WaitReadEnded(m_timings.wakeUpWait);
        }
    } catch (const XUSBException&) {
        // The device is being closed; a failed wake-up changes nothing.
    }
}

bool CUSBMan::ReadAsync(int slot, uint8_t* buffer, size_t size)
{
    DeviceSlot& s = OpenSlotOf(slot, kUSBReadFailed);
    if (!s.BeginRead())
        throw XUSBException(kUSBReadAlreadyPending, 0);
    if (const int error = m_driver->StartRead(s.Handle(), buffer, size)) {
        s.EndRead();
        throw XUSBException(kUSBReadFailed, static_cast<uint32_t>(error));
    }
    return true;
}

// GUI thread, queued by the completion thread once the stream has the data
// of the last read: the only place where the next read starts.
void CUSBMan::RestartRead(int slot, Handle handle)
{
    DeviceSlot& s = *m_slots[slot];
    if (!s.ReadsWith(handle))
        return;
    try {
        ReadAsync(slot, s.ReadBuffer(), kIOBufferSize);
    } catch (const XUSBException&) {
        // Reading on this device ends; the next scan reports its removal.
    }
}

void CUSBMan::ContinueReading(int slot)
{
    ORBO_ASSERT_GUI_THREAD();
    if (IsOpen(slot) && !m_slots[slot]->ReadPending())
        RestartRead(slot, m_slots[slot]->Handle());
}

int CUSBMan::WaitWhileWritePending(DeviceSlot& s, std::chrono::milliseconds limit) const
{
    return s.WaitWriteEnded(limit) ? 0 : ETIMEDOUT;
}

// Copies the frame of the write just begun into the slot's buffer and
// starts it. The write stays pending until the completion thread has taken
// its completion, also when a synchronous caller stopped waiting for it.
int CUSBMan::StartSlotWrite(DeviceSlot& s, const uint8_t* data, size_t size)
{
    std::memcpy(s.WriteBuffer(), data, size);
    const int error = m_driver->StartWrite(s.Handle(), s.WriteBuffer(), size);
    if (error)
        s.EndWrite();
    return error;
}

// Never waits for the device: a frame that comes while another is on its
// way is queued behind it (one instrument that stops taking frames must not
// hold the thread that runs every other).
int CUSBMan::WriteAsync(int slot, const uint8_t* data, size_t size, intptr_t tag)
{
    ORBO_ASSERT_GUI_THREAD();
    DeviceSlot& s = OpenSlotOf(slot, kUSBWriteFailed);
    if (size > kIOBufferSize)
        throw XUSBException(kUSBWriteFailed, EMSGSIZE);

    const int id = NextWriteId();
    if (!s.BeginAsyncWrite(data, size, tag, id))
        return id;  // started by the completion of the one before it
    if (const int error = m_driver->StartWrite(s.Handle(), s.WriteBuffer(), size)) {
        s.EndWrite();
        throw XUSBException(kUSBWriteFailed, static_cast<uint32_t>(error));
    }
    return id;
}

int CUSBMan::WriteSync(int slot, const uint8_t* data, size_t size)
{
    ORBO_ASSERT_GUI_THREAD();
    return WriteWithin(slot, data, size, m_timings.syncWaitForPending,
                       m_timings.syncWriteTimeout);
}

int CUSBMan::WriteWithin(int slot, const uint8_t* data, size_t size,
                         std::chrono::milliseconds pendingWait,
                         std::chrono::milliseconds writeWait)
{
    DeviceSlot& s = OpenSlotOf(slot, kUSBWriteFailed);
    if (size > kIOBufferSize)
        throw XUSBException(kUSBWriteFailed, EMSGSIZE);
    if (WaitWhileWritePending(s, pendingWait))
        throw XUSBException(kUSBWriteFailed, EBUSY);

    s.BeginSyncWrite();
    const Handle handle = s.Handle();
    if (const int error = StartSlotWrite(s, data, size))
        throw XUSBException(kUSBWriteFailed, static_cast<uint32_t>(error));
    size_t written = 0;
    const int error =
        m_driver->GetResult(handle, Operation::Write, writeWait, written);
    if (error == 0)
        return static_cast<int>(written);
    // A write that did not end in time stays outstanding, from the slot's
    // own buffer; its completion clears the pending flag.
    throw XUSBException(kUSBWriteFailed,
                        static_cast<uint32_t>(error == EINPROGRESS ? ETIMEDOUT : error));
}

}  // namespace Orbo::USB
