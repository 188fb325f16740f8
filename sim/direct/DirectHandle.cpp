/*
 * Joins the host's reads, writes and control requests to one device. A write is delivered and
 * finished within the call that issues it. Frames from the device always pass through a queue,
 * from which either a later read or one already pending takes them. Closing or losing the device
 * clears the device pointer under the handle's lock, so that lock must be held wherever the
 * pointer is used.
 */
#include "sim/direct/DirectHandle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/direct/DirectDevice.h"

namespace Sim {

using namespace Orbo::USB::Driver;

CDirectHandle::CDirectHandle(CDirectDevice& device, Access access, Handle number)
    : CQueuedInterrupts(access, number), m_device(&device)
{
}

int CDirectHandle::Ioctl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
                         std::size_t outputSize, std::size_t& returned)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (int error = UsableLocked(false))
        return error;
    // Unplugged clears m_device as it loses the handle, so a lost handle has to return before the
    // device is asked.
    if (m_lostError)
        return m_lostError;
    // The handle's lock stays held while the device answers: a slow control hook holds up the
    // handle's other operations, and a hook must not send to this same handle, since ToHost takes
    // the lock again.
    const VUsb::IoctlReply reply = m_device->Answer(code, static_cast<const std::uint8_t*>(input), inputSize,
                                                    static_cast<std::uint32_t>(outputSize));
    if (reply.silent) {
        // A device that never answers: the time-out a real one would reach.
        LoseLocked(ETIMEDOUT);
        return ETIMEDOUT;
    }
    if (reply.status)
        return static_cast<int>(reply.status);
    // A reply longer than the buffer is cut: 10 bytes into room for 4 returns 4.
    returned = std::min(reply.data.size(), outputSize);
    if (returned)
        std::memcpy(output, reply.data.data(), returned);
    return 0;
}

// --- Bulk pipes ---

int CDirectHandle::IssueReadLocked()
{
    // With nothing waiting the read stays pending, and ToHost completes it later on the device's
    // thread.
    if (!m_bulk.Empty())
        TakeFrameLocked();
    return 0;
}

int CDirectHandle::IssueWriteLocked(const void* data, std::size_t size)
{
    if (!m_device)
        return ENODEV;
    if (const int error = m_device->Deliver(static_cast<const std::uint8_t*>(data), size))
        return error;
    FinishLocked(Operation::Write, 0, size);
    return 0;
}

void CDirectHandle::TakeFrameLocked()
{
    WaitingFrame& entry = m_bulk.Front();
    CompleteReadLocked(entry.frame.data(), entry.frame.size(), entry.error);
    // Popped only after completion, because the completion reads from the slot itself.
    m_bulk.PopFront();
}

void CDirectHandle::ToHost(const std::uint8_t* frame, std::size_t size, int error)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_closed || m_lostError)
        return;
    WaitingFrame& entry = m_bulk.Emplace();
    entry.error = error;
    // assign() keeps the slot's buffer: no allocation once it is large enough.
    entry.frame.assign(frame, frame + (frame ? size : 0));
    // Queued first even when a read is pending, so that frames leave in the order they came.
    if (ReadTakesFrameLocked())
        TakeFrameLocked();
}

void CDirectHandle::ReleaseOnCloseLocked()
{
    if (m_device)
        m_device->Release(*this);
    m_device = nullptr;
    m_interrupts.CloseEvent();
}

void CDirectHandle::Unplugged()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_device = nullptr;
    LoseLocked(ENODEV);
}

// --- Interrupt pipe ---

void CDirectHandle::InterruptError(int error)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_closed || m_lostError)
        return;
    m_interrupts.Push(nullptr, error);
}

}  // namespace Sim
