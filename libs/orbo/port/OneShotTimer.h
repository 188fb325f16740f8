#pragma once

// A one-shot toolkit timer that calls a function on the GUI thread when it
// fires: a pause that leaves the thread to the rest of the program (the
// other instruments' engines) in the meantime. Stop cancels it.

#include <functional>
#include <utility>

#include <wx/timer.h>

namespace Orbo::Port {

class COneShotTimer : public wxTimer {
public:
    explicit COneShotTimer(std::function<void()> fired) : m_fired(std::move(fired)) {}
    void Notify() override { m_fired(); }

private:
    std::function<void()> m_fired;
};

}  // namespace Orbo::Port
