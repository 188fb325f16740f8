#pragma once

// A command that runs in the event loop: Start sets it going, events and a
// periodic tick drive it, Finish ends the loop with its exit code.

#include <wx/event.h>
#include <wx/timer.h>

#include "cli/ExitCode.h"

class CLoopCommand : public wxEvtHandler {
public:
    static constexpr int kTickMs = 50;

    CLoopCommand();
    ~CLoopCommand() override;

    // Runs the command to its end in the event loop; its exit code.
    ExitCode Run();

protected:
    // Sets the command going; it may Finish at once.
    virtual void Start() = 0;
    // Every kTickMs while it runs.
    virtual void OnTick() = 0;
    // Ends the command: the loop returns once this event has been handled.
    void Finish(ExitCode code);
    bool IsFinished() const { return m_finished; }

private:
    void OnTimer(wxTimerEvent& event);

    wxTimer m_tick;
    bool m_finished = false;
    ExitCode m_code = ExitCode::Failed;
};
