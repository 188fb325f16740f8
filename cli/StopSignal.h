#pragma once

// Ctrl-C and SIGTERM (on Windows the console's control handler: Ctrl-C,
// Ctrl-Break, the console closing), each handed to the event loop as one
// call of onStop on the GUI thread. One object at a time; while it lives
// the signals no longer end the process by themselves.

#include <functional>
#include <memory>

namespace Orbo::USB {
class CLoopWake;
}

class CStopSignal {
public:
    explicit CStopSignal(std::function<void()> onStop);
    ~CStopSignal();
    CStopSignal(const CStopSignal&) = delete;
    CStopSignal& operator=(const CStopSignal&) = delete;

private:
    void Install();
    void Uninstall();
    void OnWake();

    std::function<void()> m_onStop;
    std::unique_ptr<Orbo::USB::CLoopWake> m_wake;
    unsigned m_handled = 0;
};
