#include "cli/StopSignal.h"

#include <signal.h>

#include "cli/StopSignalState.h"

namespace {

void OnSignal(int)
{
    StopSignalState::Raise();
}

}  // namespace

void CStopSignal::Install()
{
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void CStopSignal::Uninstall()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
