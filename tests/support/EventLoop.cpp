#include "support/EventLoop.h"

#include <memory>

#include <wx/apptrait.h>
#include <wx/evtloop.h>

namespace FennikTest {
namespace {

// Outside wxApp::MainLoop there is no active loop: make one for the test.
wxEventLoopBase* ActiveLoop()
{
    static std::unique_ptr<wxEventLoopBase> own;
    if (wxEventLoopBase* active = wxEventLoopBase::GetActive())
        return active;
    if (!own)
        own.reset(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    wxEventLoopBase::SetActive(own.get());
    return own.get();
}

void DispatchOnce()
{
    wxEventLoopBase* loop = ActiveLoop();
    loop->DispatchTimeout(10);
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

void RunFor(std::chrono::milliseconds time)
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline)
        DispatchOnce();
}

}  // namespace FennikTest
