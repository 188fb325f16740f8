#include "orbo/port/TimeoutHandler.h"

namespace Orbo::Port {

CTimeoutHandler::CTimeoutHandler()
{
    // Its own owner, so that no other handler sees its expiries.
    SetOwner(this, -1);
}

bool CTimeoutHandler::StartTimeout(int milliseconds)
{
    return Start(milliseconds, wxTIMER_ONE_SHOT);
}

void CTimeoutHandler::StopTimeout()
{
    if (IsRunning())
        Stop();
}

void CTimeoutHandler::Notify()
{
    OnTimeout();
}

}  // namespace Orbo::Port
