#include "sim/direct/DirectHandle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "sim/direct/DirectDevice.h"

namespace Sim {

using namespace Orbo::USB::Driver;

CDirectHandle::CDirectHandle(CDirectDevice& device, Access access, Handle number)
    : CPipeHandle(access, number), m_device(&device)
{
}

CDirectHandle::~CDirectHandle()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ForgetEventLocked();
}

int CDirectHandle::Ioctl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
                         std::size_t outputSize, std::size_t& returned)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (int error = UsableLocked(false))
        return error;
    if (m_lostError)
        return m_lostError;
    const VUsb::IoctlReply reply = m_device->Answer(code, static_cast<const std::uint8_t*>(input), inputSize,
                                                    static_cast<std::uint32_t>(outputSize));
    if (reply.silent) {
        // A device that never answers: the time-out a real one would reach.
        LoseLocked(ETIMEDOUT);
        return ETIMEDOUT;
    }
    if (reply.status)
        return static_cast<int>(reply.status);
    returned = std::min(reply.data.size(), outputSize);
    if (returned)
        std::memcpy(output, reply.data.data(), returned);
    return 0;
}

// --- Bulk pipes ---

int CDirectHandle::IssueReadLocked()
{
    if (!m_bulk.Empty())
        TakeFrameLocked();
    return 0;
}

int CDirectHandle::IssueWriteLocked(const void* data, std::size_t size)
{
    if (!m_device->Deliver(static_cast<const std::uint8_t*>(data), size))
        return ENODEV;
    FinishLocked(Operation::Write, 0, size);
    return 0;
}

void CDirectHandle::TakeFrameLocked()
{
    BulkEntry& entry = m_bulk.Front();
    CompleteReadLocked(entry.frame.data(), entry.frame.size(), entry.error);
    m_bulk.PopFront();
}

void CDirectHandle::ToHost(const std::uint8_t* frame, std::size_t size, int error)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_closed || m_lostError)
        return;
    BulkEntry& entry = m_bulk.Emplace();
    entry.error = error;
    // assign() keeps the slot's buffer: no allocation once it is large enough.
    entry.frame.assign(frame, frame + (frame ? size : 0));
    if (ReadTakesFrameLocked())
        TakeFrameLocked();
}

void CDirectHandle::ReleaseOnCloseLocked()
{
    if (m_device)
        m_device->Release(*this);
    m_device = nullptr;
    ForgetEventLocked();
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
    m_interruptErrors.Push(error);
    SignalLocked();
}

int CDirectHandle::RegisterEvent(EventHandle event)
{
    return WithDataHandle([&] {
        ForgetEventLocked();
#ifdef _WIN32
        HANDLE duplicate = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &duplicate, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            return EINVAL;
        m_event = duplicate;
#else
        const int duplicate = dup(event);
        if (duplicate < 0)
            return errno;
        m_event = duplicate;
#endif
        m_eventGiven = event;
        m_eventSet = true;
        if (!m_interruptErrors.Empty())
            SignalLocked();
        return 0;
    });
}

int CDirectHandle::UnregisterEvent(EventHandle event)
{
    return WithDataHandle([&] {
        if (!m_eventSet || event != m_eventGiven)
            return EINVAL;
        ForgetEventLocked();
        return 0;
    });
}

int CDirectHandle::ReadInterruptPacket(std::uint8_t*, std::size_t& count)
{
    // The instrument sends interrupt errors only, never packets.
    return WithDataHandle([&] {
        count = 0;
        int error = 0;
        if (m_interruptErrors.Pop(error))
            return error;
        return m_lostError;
    });
}

void CDirectHandle::SignalLocked()
{
    if (!m_eventSet)
        return;
#ifdef _WIN32
    SetEvent(m_event);
#else
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(m_event, &one, sizeof one);
#endif
}

void CDirectHandle::ForgetEventLocked()
{
    if (!m_eventSet)
        return;
#ifdef _WIN32
    CloseHandle(m_event);
#else
    close(m_event);
#endif
    m_eventSet = false;
}

}  // namespace Sim
