#include "orbo/usb/driver/InterruptQueue.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Orbo::USB::Driver {

CInterruptQueue::CInterruptQueue(std::size_t capacity) : m_entries(capacity) {}

void CInterruptQueue::Push(const std::uint8_t* packet, int error)
{
    if (Full())
        return;
    Entry& entry = m_entries[(m_head + m_count) % m_entries.size()];
    if (packet)
        std::memcpy(entry.packet.data(), packet, InterruptPacketSize);
    entry.error = error;
    ++m_count;
    Signal();
}

bool CInterruptQueue::Pop(std::uint8_t* packet, std::size_t& count, int& error)
{
    if (m_count == 0) {
        count = 0;
        return false;
    }
    const Entry& entry = m_entries[m_head];
    m_head = (m_head + 1) % m_entries.size();
    --m_count;
    error = entry.error;
    if (!error) {
        std::memcpy(packet, entry.packet.data(), InterruptPacketSize);
        count = InterruptPacketSize;
    }
    return true;
}

int CInterruptQueue::Register(int eventFd)
{
    // A duplicate of our own: the caller may close its number at any time.
    const int duplicate = fcntl(eventFd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return errno;
    m_eventFd.Reset(duplicate);
    m_eventFdGiven = eventFd;
    if (m_count > 0)
        Signal();
    return 0;
}

int CInterruptQueue::Unregister(int eventFd)
{
    if (!m_eventFd.IsValid() || eventFd != m_eventFdGiven)
        return EINVAL;
    CloseEvent();
    return 0;
}

void CInterruptQueue::CloseEvent()
{
    m_eventFd.Reset();
    m_eventFdGiven = -1;
}

void CInterruptQueue::Signal()
{
    if (!m_eventFd.IsValid())
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(m_eventFd.Get(), &one, sizeof one);
}

}  // namespace Orbo::USB::Driver
