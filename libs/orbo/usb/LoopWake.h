#pragma once

// Wakes the GUI thread's event loop from any thread and runs a function
// there, without allocating: an event that the loop watches among its
// descriptor sources (an eventfd on Linux). Signals that come before the
// loop has looked are one wake-up. Where the toolkit's loop watches no
// descriptors, each wake-up is a queued toolkit event instead.
//
// Made and deleted on the GUI thread. The function may delete the object
// (nothing of it is touched after the function returns). The function does
// not run again inside itself: a nested loop that it runs (a modal dialog)
// sees no wake-ups of this object until it has returned.

#include <functional>
#include <memory>

#include <wx/event.h>

#include "orbo/platform/WakeEvent.h"

class wxEventLoopSource;

namespace Orbo::USB {

class CLoopWake {
public:
    explicit CLoopWake(std::function<void()> onWake);
    ~CLoopWake();
    CLoopWake(const CLoopWake&) = delete;
    CLoopWake& operator=(const CLoopWake&) = delete;

    // Any thread.
    void Signal();
    // GUI thread: forgets the signals that came so far.
    void Reset();
    // Whether the loop watches the event (else wake-ups are queued events).
    bool IsWatched() const { return m_source != nullptr; }

private:
    class CHandler;

    std::function<void()> m_onWake;
    Platform::CWakeEvent m_event;
    std::unique_ptr<CHandler> m_handler;
    wxEventLoopSource* m_source = nullptr;
    // The fallback: one queued event per wake-up.
    wxEvtHandler m_queued;
};

}  // namespace Orbo::USB
