#include "cli/LoopCommand.h"

#include <memory>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>

CLoopCommand::CLoopCommand() : m_tick(this)
{
    Bind(wxEVT_TIMER, &CLoopCommand::OnTimer, this);
}

CLoopCommand::~CLoopCommand()
{
    m_tick.Stop();
}

ExitCode CLoopCommand::Run()
{
    // The console's own loop: timers, queued events and watched
    // descriptors, and no window system.
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    std::unique_ptr<wxEventLoopBase> own;
    if (!loop) {
        own.reset(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
        loop = own.get();
    }
    wxEventLoopActivator active(loop);
    Start();
    if (!m_finished) {
        m_tick.Start(kTickMs);
        while (!m_finished) {
            loop->DispatchTimeout(kTickMs);
            wxAppConsole::GetInstance()->ProcessPendingEvents();
        }
        m_tick.Stop();
    }
    // What the USB layer queued while the command ended goes nowhere now.
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    return m_code;
}

void CLoopCommand::Finish(ExitCode code)
{
    if (m_finished)
        return;
    m_finished = true;
    m_code = code;
    wxWakeUpIdle();
}

void CLoopCommand::OnTimer(wxTimerEvent&)
{
    if (!m_finished)
        OnTick();
}
