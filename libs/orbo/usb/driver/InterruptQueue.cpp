/*
 * Keeps interrupt packets and errors in a fixed ring, oldest at m_head, and wakes a waiting caller
 * through an event. Push adds an entry behind the newest and signals; Pop takes the oldest.
 * Register swaps in a private duplicate of the caller's event, which CloseEvent later closes.
 */
#include "orbo/usb/driver/InterruptQueue.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace Orbo::USB::Driver {

namespace {

// A duplicate of our own: the caller may close theirs at any time. 0 or an
// errno.
int Duplicate(EventHandle event, EventHandle& duplicate)
{
#ifdef _WIN32
    if (!DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return EINVAL;
#else
    duplicate = fcntl(event, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return errno;
#endif
    return 0;
}

void SignalEvent(EventHandle event)
{
#ifdef _WIN32
    SetEvent(event);
#else
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(event, &one, sizeof one);
#endif
}

void CloseEventHandle(EventHandle event)
{
#ifdef _WIN32
    CloseHandle(event);
#else
    close(event);
#endif
}

}  // namespace

CInterruptQueue::CInterruptQueue(Access access) : m_entries(access == Access::Data ? Limit : 0) {}

CInterruptQueue::~CInterruptQueue()
{
    CloseEvent();
}

void CInterruptQueue::Push(const std::uint8_t* packet, int error)
{
    // A queue without slots has count 0 and size 0, so it counts as full; that also keeps the
    // modulo below from dividing by zero.
    if (Full())
        return;
    // With 1024 slots, head 1022 and count 3, the new entry wraps to slot 1.
    Entry& entry = m_entries[(m_head + m_count) % m_entries.size()];
    if (packet)
        std::memcpy(entry.packet.data(), packet, InterruptPacketSize);
    entry.error = error;
    ++m_count;
    Signal();
}

bool CInterruptQueue::Pop(std::uint8_t* packet, std::size_t& count, int& error)
{
    count = 0;
    if (m_count == 0)
        return false;
    const Entry& entry = m_entries[m_head];
    m_head = (m_head + 1) % m_entries.size();
    --m_count;
    error = entry.error;
    // An error entry leaves the caller's packet untouched, as its slot may still hold the bytes of
    // an older packet.
    if (!error) {
        std::memcpy(packet, entry.packet.data(), InterruptPacketSize);
        count = InterruptPacketSize;
    }
    return true;
}

int CInterruptQueue::Register(EventHandle event)
{
    EventHandle duplicate{};
    if (const int error = Duplicate(event, duplicate))
        return error;
    // Closed only after the duplication succeeded, so a failed call leaves the earlier
    // registration working.
    CloseEvent();
    m_event = duplicate;
    m_eventGiven = event;
    m_registered = true;
    if (m_count > 0)
        Signal();
    return 0;
}

int CInterruptQueue::Unregister(EventHandle event)
{
    if (!m_registered || event != m_eventGiven)
        return EINVAL;
    CloseEvent();
    return 0;
}

void CInterruptQueue::CloseEvent()
{
    if (!m_registered)
        return;
    CloseEventHandle(m_event);
    m_registered = false;
}

void CInterruptQueue::Signal()
{
    if (m_registered)
        SignalEvent(m_event);
}

}  // namespace Orbo::USB::Driver
