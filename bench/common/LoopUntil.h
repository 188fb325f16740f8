#pragma once

// Runs the active toolkit event loop of a benchmark's own until a
// condition holds, within a limit.

#include <chrono>

#include <wx/app.h>
#include <wx/evtloop.h>

namespace Bench {

// True once done() holds; false when the limit passed first.
template <typename Done>
bool RunLoopUntil(Done done, std::chrono::seconds limit)
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        loop->DispatchTimeout(10);
        wxAppConsole::GetInstance()->ProcessPendingEvents();
    }
    return true;
}

}  // namespace Bench
