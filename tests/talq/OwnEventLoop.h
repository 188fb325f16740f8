#pragma once

// An event loop that a test owns and makes the active one while it lives,
// for FennikTest::RunUntil / RunFor. The loop is gone before the toolkit
// is shut down, which a loop kept until process exit would not be.

#include <memory>

#include <wx/apptrait.h>
#include <wx/evtloop.h>

namespace TalqTest {

class COwnEventLoop {
public:
    COwnEventLoop()
        : m_loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop()),
          m_previous(wxEventLoopBase::GetActive())
    {
        wxEventLoopBase::SetActive(m_loop.get());
    }
    ~COwnEventLoop() { wxEventLoopBase::SetActive(m_previous); }

    COwnEventLoop(const COwnEventLoop&) = delete;
    COwnEventLoop& operator=(const COwnEventLoop&) = delete;

private:
    std::unique_ptr<wxEventLoopBase> m_loop;
    wxEventLoopBase* m_previous;
};

}  // namespace TalqTest
