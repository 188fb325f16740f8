#pragma once

// One-shot reply timer that every protocol driver derives from. Idle or
// counting: StartTimeout (re)starts the count from either state,
// StopTimeout and the expiry make it idle, and the expiry calls OnTimeout
// once. Runs on the thread of the toolkit's event loop (the GUI thread).

#include <wx/timer.h>

namespace Orbo::Port {

class CTimeoutHandler : public wxTimer {
public:
    CTimeoutHandler();

    // Starts a one-shot count of milliseconds, restarting it if it was
    // running; false when the toolkit could not start the timer.
    bool StartTimeout(int milliseconds);
    // Stops the count if it is running; nothing happens when idle.
    void StopTimeout();

    void Notify() override;

protected:
    // The count has run out without a StopTimeout.
    virtual void OnTimeout() = 0;
};

}  // namespace Orbo::Port
