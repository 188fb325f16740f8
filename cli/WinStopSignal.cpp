#include "cli/StopSignal.h"

#include <windows.h>

#include "cli/StopSignalState.h"

namespace {

// Runs on a thread of the system's; the wake is a queued toolkit event
// there, which any thread may post.
BOOL WINAPI OnControl(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        StopSignalState::Raise();
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void CStopSignal::Install()
{
    SetConsoleCtrlHandler(OnControl, TRUE);
}

void CStopSignal::Uninstall()
{
    SetConsoleCtrlHandler(OnControl, FALSE);
}
