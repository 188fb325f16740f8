#pragma once

// What every benchmark program that runs the toolkit's loop starts with: the
// toolkit without a display and an event loop of its own, active.

#include <memory>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

namespace Bench {

class CConsoleLoop {
public:
    CConsoleLoop()
    {
        if (m_toolkit.IsOk()) {
            m_loop.reset(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
            wxEventLoopBase::SetActive(m_loop.get());
        }
    }
    bool IsOk() const { return m_loop != nullptr; }

private:
    wxInitializer m_toolkit;
    std::unique_ptr<wxEventLoopBase> m_loop;
};

}  // namespace Bench
