#pragma once

// An event that one thread signals and another waits for, with the waits
// over several of them that the USB manager's event-listener thread needs:
// an eventfd on Linux, an event object on Windows. The native value is what
// the USB driver layer signals (Driver::EventHandle is the same type).

#include <span>

namespace Orbo::Platform {

#ifdef _WIN32
using NativeEvent = void*;  // HANDLE of a manual-reset event
#else
using NativeEvent = int;  // eventfd, non-blocking
#endif

class CWakeEvent {
public:
    CWakeEvent();
    ~CWakeEvent();
    CWakeEvent(const CWakeEvent&) = delete;
    CWakeEvent& operator=(const CWakeEvent&) = delete;

    // False when the system gave no event: nothing can wait for it then.
    bool IsValid() const;
    // Any thread.
    void Signal();
    // Forgets a signal that came; nothing happens when none did.
    void Reset();
    // Whether a signal waits, without waiting or resetting.
    bool IsSignalled() const;
    NativeEvent Native() const { return m_native; }

private:
    NativeEvent m_native;
};

// Blocks until at least one of the events is signalled and returns the
// lowest index among them, without resetting it; -1 with the system's error
// in `error` when the wait itself failed. Every event must be valid.
int WaitForAny(std::span<CWakeEvent* const> events, int& error);

}  // namespace Orbo::Platform
