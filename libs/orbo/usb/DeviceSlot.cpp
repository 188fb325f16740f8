/*
 * Keeps one device's identity, handle, buffers and transfer state under m_lock, and moves it
 * through its phases. Keep starts identification and Occupy makes the slot Closed; BeginOpen and
 * EndOpen lead through Opening to Open, BeginClose and EndClose through Closing back to Closed,
 * and Free empties it. While open, one read and one write can be pending, and further asynchronous
 * writes queue behind the pending one. Methods ending in Locked expect the caller to hold m_lock
 * already.
 */
#include "orbo/usb/DeviceSlot.h"

#include <cstring>
#include <utility>

#include <wx/debug.h>

// Each transition names the phases it starts from; any other is the
// manager's fault.
#define ORBO_ASSERT_PHASE(ok) wxASSERT_MSG((ok), "device slot transition from a wrong phase")

namespace Orbo::USB {

DeviceSlot::DeviceSlot(uint8_t slotIndex) : index(slotIndex) {}

DeviceSlot::~DeviceSlot() = default;

bool DeviceSlot::HasHandle() const
{
    const Phase phase = CurrentPhase();
    return phase == Phase::Opening || phase == Phase::Open || phase == Phase::Closing;
}

Driver::Handle DeviceSlot::Handle() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_handle;
}

bool DeviceSlot::ReadsWith(Driver::Handle handle) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A handle kept from before a close no longer matches, and during Closing even the current one
    // is refused.
    return SpeaksLocked() && m_handle == handle;
}

bool DeviceSlot::ReadPending() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_readPending;
}

bool DeviceSlot::WritePending() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_writePending;
}

void DeviceSlot::Keep(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ORBO_ASSERT_PHASE(m_phase.load() == Phase::Free);
    m_identity = Identity();
    m_identity.path = path;
    SetPhaseLocked(Phase::Identifying);
}

void DeviceSlot::Occupy(Identity identity)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ORBO_ASSERT_PHASE(m_phase.load() == Phase::Free || m_phase.load() == Phase::Identifying);
    m_identity = std::move(identity);
    SetPhaseLocked(Phase::Closed);
}

void DeviceSlot::Free()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ORBO_ASSERT_PHASE(m_phase.load() == Phase::Free || m_phase.load() == Phase::Closed ||
                      m_phase.load() == Phase::Identifying);
    m_identity = Identity();
    ClearLocked();
    // ClearLocked leaves tag and id alone, so they are reset here; after EndClose they still name
    // the last write.
    m_writeTag = 0;
    m_writeId = -1;
    SetPhaseLocked(Phase::Free);
}

void DeviceSlot::BeginOpen(Driver::Handle handle, IStreamCallback* stream)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ORBO_ASSERT_PHASE(m_phase.load() == Phase::Closed);
    // The buffers exist only from an open until ClearLocked, so a closed slot holds no transfer
    // memory.
    if (!m_readBuffer)
        m_readBuffer.reset(new uint8_t[kIOBufferSize]);
    if (!m_writeBuffer)
        m_writeBuffer.reset(new uint8_t[kIOBufferSize]);
    m_handle = handle;
    m_stream = stream;
    EndReadLocked();
    EndWriteLocked();
    SetPhaseLocked(Phase::Opening);
}

void DeviceSlot::EndOpen(std::chrono::steady_clock::time_point graceEnds)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ORBO_ASSERT_PHASE(m_phase.load() == Phase::Opening);
    m_graceEnds = graceEnds;
    SetPhaseLocked(Phase::Open);
}

void DeviceSlot::AbortOpen()
{
    // m_callLock comes first, here and in EndClose: this waits for a worker's call to finish while
    // m_lock is still free, and taking the two in opposite orders could deadlock.
    std::lock_guard<std::mutex> calls(m_callLock);
    std::lock_guard<std::mutex> lock(m_lock);
    ORBO_ASSERT_PHASE(m_phase.load() == Phase::Opening || m_phase.load() == Phase::Closed);
    ClearLocked();
    m_writeTag = 0;
    m_writeId = -1;
}

Driver::Handle DeviceSlot::BeginClose()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Closing is accepted too, so a repeated call gets the same handle, which stays until EndClose
    // clears it.
    ORBO_ASSERT_PHASE(m_phase.load() == Phase::Open || m_phase.load() == Phase::Closing);
    SetPhaseLocked(Phase::Closing);
    return m_handle;
}

void DeviceSlot::EndClose()
{
    std::lock_guard<std::mutex> calls(m_callLock);
    std::lock_guard<std::mutex> lock(m_lock);
    ORBO_ASSERT_PHASE(m_phase.load() == Phase::Closing);
    ClearLocked();
}

bool DeviceSlot::BeginRead()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Test and set share one lock, so of two threads asking at once only one gets true.
    if (m_readPending)
        return false;
    m_readPending = true;
    return true;
}

void DeviceSlot::EndRead()
{
    std::lock_guard<std::mutex> lock(m_lock);
    EndReadLocked();
}

bool DeviceSlot::BeginAsyncWrite(const uint8_t* data, size_t size, intptr_t tag, int id)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The frame is copied either way, so data need not outlive the call. False means that it was
    // queued, not refused.
    if (m_writePending) {
        QueuedWrite& queued = m_queued.Emplace();
        queued.frame.assign(data, data + size);
        queued.tag = tag;
        queued.id = id;
        return false;
    }
    std::memcpy(m_writeBuffer.get(), data, size);
    m_writePending = true;
    m_writeTag = tag;
    m_writeId = id;
    return true;
}

void DeviceSlot::DropQueuedWrites()
{
    std::lock_guard<std::mutex> lock(m_lock);
    while (!m_queued.Empty())
        m_queued.PopFront();
    // A due frame has already left the queue but still counts as pending, so the write is ended
    // here to release waiters. Without a due frame, a pending write stays pending until EndWrite.
    if (m_writeDue) {
        m_writeDue = false;
        EndWriteLocked();
    }
}

void DeviceSlot::BeginSyncWrite()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_writePending = true;
    m_writeTag = 0;
}

void DeviceSlot::EndWrite()
{
    std::lock_guard<std::mutex> lock(m_lock);
    EndWriteLocked();
}

bool DeviceSlot::WaitWriteEnded(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Reads and writes share m_ended, so the condition sorts out wake-ups meant for the other. The
    // wait gives up m_lock meanwhile, which lets EndWrite in; false means the limit passed with
    // the write still pending.
    return m_ended.wait_for(lock, limit, [this] { return !m_writePending; });
}

bool DeviceSlot::WaitReadEnded(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_ended.wait_for(lock, limit, [this] { return !m_readPending; });
}

bool DeviceSlot::SpeaksLocked() const
{
    const Phase phase = m_phase.load();
    return phase == Phase::Opening || phase == Phase::Open;
}

DeviceSlot::Delivery DeviceSlot::DeliveryLocked() const
{
    const Phase phase = m_phase.load();
    // With m_graceEnds two seconds ahead, a delivery taken after one second still counts as a
    // first read, and one after three does not.
    const bool firstRead = phase == Phase::Opening ||
                           (phase == Phase::Open && std::chrono::steady_clock::now() < m_graceEnds);
    return Delivery{m_stream,       m_handle,   firstRead, m_writePending,
                    m_writeDue,     m_writeTag, m_writeId};
}

DeviceSlot::Delivery DeviceSlot::TakeDelivery() const
{
    // One lock covers the whole copy, so stream, handle and write fields belong to the same
    // moment.
    std::lock_guard<std::mutex> lock(m_lock);
    return DeliveryLocked();
}

// The handle is closed (the driver no longer touches the buffers) and no
// worker thread is in a call (it would hold m_callLock): the buffers go.
void DeviceSlot::ClearLocked()
{
    m_graceEnds = {};
    m_handle = Driver::InvalidHandle;
    m_stream = nullptr;
    EndReadLocked();
    EndWriteLocked();
    m_writeDue = false;
    // A new ring, rather than an emptied one, also gives back the memory of the frames.
    m_queued = CGrowingRing<QueuedWrite>(1);
    m_dueFrame = std::vector<uint8_t>();
    m_readBuffer.reset();
    m_writeBuffer.reset();
    // Free and Identifying have no open to undo and keep their phase; Free relies on this when it
    // clears a slot in either.
    if (m_phase.load() != Phase::Free && m_phase.load() != Phase::Identifying)
        SetPhaseLocked(Phase::Closed);
}

void DeviceSlot::EndReadLocked()
{
    m_readPending = false;
    m_ended.notify_all();
}

void DeviceSlot::EndWriteLocked()
{
    m_writePending = false;
    m_ended.notify_all();
}

bool DeviceSlot::AdvanceWriteLocked()
{
    // With A pending and B and C queued, the first call makes B due, the second C, and the third
    // ends the write and returns false. m_writePending stays true in between, so new frames queue
    // behind in order and WaitWriteEnded waits for them all.
    if (m_queued.Empty()) {
        EndWriteLocked();
        return false;
    }
    // The frame leaves the ring's entry, which may be written again at
    // once; the room of the one before goes back for a later frame.
    QueuedWrite& next = m_queued.Front();
    std::swap(next.frame, m_dueFrame);
    m_writeTag = next.tag;
    m_writeId = next.id;
    m_queued.PopFront();
    m_writeDue = true;
    return true;
}

}  // namespace Orbo::USB
