/*
 * A kernel event object holds the signal as a flag, so repeated signals before a Reset count as
 * one, and the waits leave it raised.
 */
#include "orbo/platform/WakeEvent.h"

#include <windows.h>

#include <vector>

namespace Orbo::Platform {

// Manual reset, as an eventfd: a wait leaves it signalled until Reset.
CWakeEvent::CWakeEvent() : m_native(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CWakeEvent::~CWakeEvent()
{
    if (m_native)
        CloseHandle(m_native);
}

bool CWakeEvent::IsValid() const
{
    return m_native != nullptr;
}

void CWakeEvent::Signal()
{
    SetEvent(m_native);
}

void CWakeEvent::Reset()
{
    ResetEvent(m_native);
}

bool CWakeEvent::IsSignalled() const
{
    return WaitForSingleObject(m_native, 0) == WAIT_OBJECT_0;
}

int WaitForAny(std::span<CWakeEvent* const> events, int& error)
{
    std::vector<HANDLE> handles;
    handles.reserve(events.size());
    for (const CWakeEvent* event : events)
        handles.push_back(event->Native());
    // Takes at most MAXIMUM_WAIT_OBJECTS (64) handles; an empty or longer list fails at once.
    const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(handles.size()),
                                                handles.data(), FALSE, INFINITE);
    // With three events, results 0 to 2 are indices; WAIT_FAILED (0xFFFFFFFF) lies above them and
    // goes on to the error.
    if (result < WAIT_OBJECT_0 + handles.size())
        return static_cast<int>(result - WAIT_OBJECT_0);
    error = static_cast<int>(GetLastError());
    return -1;
}

}  // namespace Orbo::Platform
