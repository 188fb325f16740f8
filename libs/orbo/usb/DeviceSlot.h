#pragma once

// One place in the manager's table for a device, in two parts.
//
// Identity: the device's path, its record and whether it signals interrupt
// events. One value, put in (Occupy) and taken out (Free) on the GUI thread
// while the device is closed; the worker threads never read it. A slot kept
// for a device being identified (Keep) holds its path only: no record, no
// device that anyone may open, until identification has ended.
//
// I/O state: a phase, the open handle, the stream, the read in flight and
// the pending write with its tag and id, all under one lock. Only the
// transitions below change it, on the GUI thread, and Deliver, on the worker
// threads, ends the read or write whose completion it hands on.
//
//   Free --Occupy--> Closed --BeginOpen--> Opening --EndOpen--> Open
//   | ^ ^              |  ^  ^                  |                  |
//   | | +-----Free-----+  |  +----AbortOpen-----+      BeginClose or Disconnect
//   | |                   |                                        |
//   | +-Free-+            +-----------EndClose------- Closing <----+
//  Keep      |                 ^
//   +--> Identifying --Occupy--+
//
// The read and write buffers exist only while the device is open: taken at
// BeginOpen, given back when the slot is closed again (or freed).
//
// An asynchronous write that comes while another is in flight waits in the
// slot's queue, with a copy of its frame, instead of holding the caller: the
// completion of each write makes the next one due, and the completion
// thread starts it. The queue's copies keep their room while the device is
// open, so a steady flow allocates nothing.
//
// Calls into the stream (Deliver, Disconnect) are made one at a time, under
// a second lock that is taken before the state's and never by BeginClose:
// a call in progress may go on while the device is being closed, and
// EndClose waits for it, so that once the device is closed no call runs or
// will run. The phase is kept atomic as well, so that the GUI thread, the
// only one that changes it, reads it without the lock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orbo/GrowingRing.h"
#include "orbo/platform/WakeEvent.h"
#include "orbo/usb/USBDeviceInfo.h"
#include "orbo/usb/driver/DriverTypes.h"

namespace Orbo::USB {

class IStreamCallback;

// Size of each slot's read and write buffer: the largest frame.
constexpr size_t kIOBufferSize = Driver::MaxTransferSize;

class DeviceSlot {
public:
    enum class Phase : uint8_t {
        Free,         // no device
        Identifying,  // kept for a device being identified: its path only
        Closed,       // a device, not open
        Opening,      // open, its first read being started: its failure is none
        Open,         // open for data
        Closing,      // being closed: reads and writes end, the stream hears nothing
    };

    struct Identity {
        std::string path;  // empty only while the slot is free
        std::unique_ptr<CUSBDeviceInfo> info;
        bool eventCapable = false;  // interrupt events are used
    };

    // What a call into the stream sees of the slot, as it was when the call
    // was let through.
    struct Delivery {
        IStreamCallback* stream;  // null when the device was opened without one
        Driver::Handle handle;
        bool firstRead;  // within the first read's grace: a failed read is read again, unreported
        bool writePending;  // a write is in flight, or due to start
        bool writeDue;      // the last write has not been started yet
        intptr_t writeTag;  // of the last write, 0 for a synchronous one
        int writeId;        // of the last asynchronous write, -1 when none
    };

    explicit DeviceSlot(uint8_t slotIndex);
    ~DeviceSlot();
    DeviceSlot(const DeviceSlot&) = delete;
    DeviceSlot& operator=(const DeviceSlot&) = delete;

    // --- Identity (GUI thread) ---
    const std::string& Path() const { return m_identity.path; }
    CUSBDeviceInfo* Info() const { return m_identity.info.get(); }
    bool EventCapable() const { return m_identity.eventCapable; }

    // --- I/O state, read ---
    // Without the lock: exact on the GUI thread, a hint elsewhere.
    Phase CurrentPhase() const { return m_phase.load(); }
    // Opening, open or closing: the device has a handle.
    bool HasHandle() const;
    Driver::Handle Handle() const;
    // The slot is opening or open with `handle`: a read may start on it.
    bool ReadsWith(Driver::Handle handle) const;
    bool ReadPending() const;
    bool WritePending() const;

    // --- Transitions (GUI thread) ---
    // Free to identifying: kept for the device at path while it is
    // identified.
    void Keep(const std::string& path);
    // Free (or identifying) to closed, holding the device.
    void Occupy(Identity identity);
    // Back to free from closed, identifying (or free): no device, I/O state
    // cleared.
    void Free();
    // Closed to opening: the device is open with `handle` (events registered)
    // and its completions go to `stream`; nothing is in flight.
    void BeginOpen(Driver::Handle handle, IStreamCallback* stream);
    // Opening to open. Until graceEnds a failed read still counts as none
    // (the device may fail its first read just after opening), without
    // anybody waiting for that time to pass.
    void EndOpen(std::chrono::steady_clock::time_point graceEnds);
    // Opening (or still closed) back to closed after a failed step, with the
    // handle already closed; waits for a call into the stream in progress.
    // The last write's tag and id are forgotten.
    void AbortOpen();
    // Open to closing (or closing still); returns the handle to close. Does
    // not wait for a call into the stream in progress.
    Driver::Handle BeginClose();
    // As BeginClose, for a device that has gone, and then `last(Delivery)`
    // as the stream's last call from this slot, once a worker thread's call
    // in progress has ended.
    template <class Call>
    void Disconnect(Call&& last);
    // Closing to closed, with the handle already closed: waits for a call
    // into the stream in progress; what was in flight is forgotten.
    void EndClose();

    // A read goes out: false when one is already in flight.
    bool BeginRead();
    // The read did not start after all.
    void EndRead();
    // An asynchronous write with its tag and id: its frame goes into the
    // write buffer, true, and the caller starts it; or, while another write
    // is in flight or due, into the queue, false.
    bool BeginAsyncWrite(const uint8_t* data, size_t size, intptr_t tag, int id);
    // A synchronous write goes out, with tag 0 and the last asynchronous
    // write's id; nothing may be in flight or queued.
    void BeginSyncWrite();
    // After Deliver made a write due: `start(frame, size)` with its frame,
    // when the slot still speaks with `handle`. Under the call lock, so
    // that the frame outlives the call (EndClose waits for it).
    template <class Start>
    void StartDueWrite(Driver::Handle handle, Start&& start);
    // GUI thread: the queued writes are forgotten (the device is being
    // closed).
    void DropQueuedWrites();
    // The write has ended (also: did not start); wakes WaitWriteEnded.
    void EndWrite();
    // Wait until nothing of the kind is in flight; false when the limit
    // came first. Conditions, not polls: a frame goes out, or the device is
    // closed, as soon as the previous transfer has ended.
    bool WaitWriteEnded(std::chrono::milliseconds limit);
    bool WaitReadEnded(std::chrono::milliseconds limit);

    // --- Worker threads ---
    // Hands one event of `handle` (a completion, or interrupt packets) to
    // the stream. An event of a handle the slot no longer holds belongs to
    // an earlier open: dropped. Otherwise the operation `ended` (Read or
    // Write; Custom: none) ends, and `call(Delivery)` runs while the slot is
    // opening or open. A read ends before the call, so the
    // next one may start once the stream has the bytes; a write ends after
    // it, so the next one's tag and id are not reported for it. True when
    // the end of a write made a queued one due (see TakeDueWrite).
    template <class Call>
    bool Deliver(Driver::Handle handle, Driver::Operation ended, Call&& call);

    // --- Fixed for the slot's life ---
    const uint8_t index;
    // kIOBufferSize bytes each from BeginOpen until the slot is closed; null
    // otherwise. A worker thread reads them only in a call that Deliver lets
    // through.
    uint8_t* ReadBuffer() const { return m_readBuffer.get(); }
    uint8_t* WriteBuffer() const { return m_writeBuffer.get(); }
    // Signalled by the driver while interrupt packets wait.
    Platform::CWakeEvent& InterruptEvent() { return m_interruptEvent; }

private:
    void SetPhaseLocked(Phase phase) { m_phase.store(phase); }
    bool SpeaksLocked() const;
    Delivery DeliveryLocked() const;
    Delivery TakeDelivery() const;
    // Back to closed with nothing in flight and no handle.
    void ClearLocked();
    void EndReadLocked();
    void EndWriteLocked();
    // The write in flight has ended: the next queued one becomes due (true),
    // or nothing is pending any more.
    bool AdvanceWriteLocked();

    Identity m_identity;

    // Taken before m_lock, and held across every call into the stream.
    std::mutex m_callLock;

    mutable std::mutex m_lock;
    std::condition_variable m_ended;  // a read or write has ended
    std::atomic<Phase> m_phase{Phase::Free};  // changed only under m_lock
    Driver::Handle m_handle = Driver::InvalidHandle;
    IStreamCallback* m_stream = nullptr;
    bool m_readPending = false;
    bool m_writePending = false;
    intptr_t m_writeTag = 0;
    int m_writeId = -1;
    bool m_writeDue = false;
    std::vector<uint8_t> m_dueFrame;  // changed only under m_callLock as well

    struct QueuedWrite {
        std::vector<uint8_t> frame;  // its room is kept for a later frame
        intptr_t tag = 0;
        int id = -1;
    };
    CGrowingRing<QueuedWrite> m_queued{1};

    std::unique_ptr<uint8_t[]> m_readBuffer;
    std::chrono::steady_clock::time_point m_graceEnds;  // of the first read
    std::unique_ptr<uint8_t[]> m_writeBuffer;
    Platform::CWakeEvent m_interruptEvent;
};

template <class Call>
void DeviceSlot::Disconnect(Call&& last)
{
    std::lock_guard<std::mutex> calls(m_callLock);
    BeginClose();
    last(TakeDelivery());
}

template <class Start>
void DeviceSlot::StartDueWrite(Driver::Handle handle, Start&& start)
{
    std::lock_guard<std::mutex> calls(m_callLock);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_writeDue || !SpeaksLocked() || m_handle != handle)
            return;
        m_writeDue = false;
    }
    start(m_dueFrame.data(), m_dueFrame.size());
}

template <class Call>
bool DeviceSlot::Deliver(Driver::Handle handle, Driver::Operation ended, Call&& call)
{
    std::lock_guard<std::mutex> calls(m_callLock);
    std::unique_lock<std::mutex> lock(m_lock);
    if (handle == Driver::InvalidHandle || handle != m_handle)
        return false;
    if (ended == Driver::Operation::Read)
        EndReadLocked();
    const bool speaks = SpeaksLocked();
    const Delivery delivery = DeliveryLocked();
    lock.unlock();
    if (speaks)
        call(delivery);
    if (ended == Driver::Operation::Write) {
        // The call held m_callLock, so the handle is still the slot's.
        lock.lock();
        return AdvanceWriteLocked();
    }
    return false;
}

}  // namespace Orbo::USB
