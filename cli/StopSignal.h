#pragma once

// Ctrl-C and SIGTERM (on Windows the console's control handler: Ctrl-C,
// Ctrl-Break, the console closing), each handed to the event loop as one
// call of onStop on the GUI thread. One object at a time; while it lives
// the signals no longer end the process by themselves.
//
// On POSIX systems the signals are blocked in the thread that makes the
// object and so in every thread started after it (the USB layer's); one
// thread of the object's own waits for them. Make it before the USB layer.

#include <functional>
#include <memory>

#include "cli/StopSignalState.h"

namespace Orbo::USB {
class CLoopWake;
}

class CStopSignal {
public:
    explicit CStopSignal(std::function<void(StopKind)> onStop);
    ~CStopSignal();
    CStopSignal(const CStopSignal&) = delete;
    CStopSignal& operator=(const CStopSignal&) = delete;

    // After the command has ended: when a request to terminate ended it,
    // the process dies by that signal now, as a calling shell expects
    // (POSIX); on Windows the system's handler may let the process go.
    static void EndedBy();

private:
    struct Waiter;

    void Install();
    void Uninstall();
    void OnWake();

    std::function<void(StopKind)> m_onStop;
    std::unique_ptr<Orbo::USB::CLoopWake> m_wake;
    std::shared_ptr<Waiter> m_waiter;  // shared: its type is the platform file's own
    unsigned m_handled = 0;
    bool m_terminateHandled = false;
};
