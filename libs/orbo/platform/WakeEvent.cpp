/*
 * An eventfd's counter carries the signal: Signal adds to it, Reset reads it back to zero, and
 * both polls look at it without consuming it.
 */
#include "orbo/platform/WakeEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace Orbo::Platform {

CWakeEvent::CWakeEvent() : m_native(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CWakeEvent::~CWakeEvent()
{
    if (m_native >= 0)
        close(m_native);
}

bool CWakeEvent::IsValid() const
{
    return m_native >= 0;
}

void CWakeEvent::Signal()
{
    const std::uint64_t one = 1;
    // Only an interrupted write is repeated; a full counter (EAGAIN) already polls as signalled.
    while (write(m_native, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void CWakeEvent::Reset()
{
    std::uint64_t count = 0;
    // One read takes the whole count, so three signals before it are cleared together.
    if (read(m_native, &count, sizeof count) < 0) {
        // EAGAIN: nothing was signalled.
    }
}

bool CWakeEvent::IsSignalled() const
{
    // poll skips a negative descriptor, so an event that was never made shows as unsignalled.
    pollfd fd{m_native, POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
}

int WaitForAny(std::span<CWakeEvent* const> events, int& error)
{
    std::vector<pollfd> fds;
    fds.reserve(events.size());
    for (const CWakeEvent* event : events)
        fds.push_back({event->Native(), POLLIN, 0});
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return -1;
        }
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents)
                return static_cast<int>(i);
    }
}

}  // namespace Orbo::Platform
