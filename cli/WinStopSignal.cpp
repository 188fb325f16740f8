#include "cli/StopSignal.h"

#include <windows.h>

namespace {

// How long the console's closing waits for the command to end; the system
// ends the process when the handler returns, or after about 5 s.
constexpr DWORD kCloseWaitMs = 4500;
constexpr DWORD kCloseSliceMs = 20;

// Runs on a thread of the system's; the wake is a queued toolkit event
// there, which any thread may post.
BOOL WINAPI OnControl(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        StopSignalState::Raise(StopKind::Interrupt);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        // The process ends when this returns: wait until the command has
        // stopped and written its record line.
        StopSignalState::Raise(StopKind::Terminate);
        for (DWORD waited = 0; waited < kCloseWaitMs && !StopSignalState::ended.load();
             waited += kCloseSliceMs)
            Sleep(kCloseSliceMs);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

struct CStopSignal::Waiter {};

void CStopSignal::Install()
{
    SetConsoleCtrlHandler(OnControl, TRUE);
}

void CStopSignal::Uninstall()
{
    SetConsoleCtrlHandler(OnControl, FALSE);
}

void CStopSignal::EndedBy()
{
    StopSignalState::ended.store(true);
}
