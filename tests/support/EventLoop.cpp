#include "support/EventLoop.h"

#include <memory>

#include <wx/apptrait.h>
#include <wx/evtloop.h>

namespace FennikTest {
namespace {

// Outside wxApp::MainLoop there is no active loop: the tests get one of
// their own, which must go before the toolkit shuts down.
std::unique_ptr<wxEventLoopBase> g_ownLoop;

wxEventLoopBase* ActiveLoop()
{
    if (wxEventLoopBase* active = wxEventLoopBase::GetActive())
        return active;
    if (!g_ownLoop)
        g_ownLoop.reset(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    wxEventLoopBase::SetActive(g_ownLoop.get());
    return g_ownLoop.get();
}

// How long one look at the loop waits for an event. Short: a condition that
// a worker thread makes true (a count, a flag) wakes no loop.
constexpr unsigned long kDispatchWaitMs = 1;

void DispatchOnce()
{
    wxEventLoopBase* loop = ActiveLoop();
    loop->DispatchTimeout(kDispatchWaitMs);
    // Queued events (wxQueueEvent, CallAfter) are otherwise handled only at
    // idle time, which never comes while a test drives the loop.
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    // Idle processing deletes the windows that were destroyed.
    wxAppConsole::GetInstance()->ProcessIdle();
}

}  // namespace

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        DispatchOnce();
    }
    return true;
}

void ReleaseEventLoop()
{
    if (g_ownLoop && wxEventLoopBase::GetActive() == g_ownLoop.get())
        wxEventLoopBase::SetActive(nullptr);
    g_ownLoop.reset();
}

void RunPending()
{
    ActiveLoop();
    wxAppConsole::GetInstance()->ProcessPendingEvents();
}

void RunFor(std::chrono::milliseconds time)
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline)
        DispatchOnce();
}

}  // namespace FennikTest
