/*
 * Runs the wake function from the GUI loop by one of two routes, chosen once in the constructor: a
 * watched event descriptor, or queued thread events when no source was obtained. Signal and Reset
 * test m_source to follow the same choice.
 */
#include "orbo/usb/LoopWake.h"

#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

namespace Orbo::USB {

#if wxUSE_EVENTLOOP_SOURCE
class CLoopWake::CHandler : public wxEventLoopSourceHandler {
public:
    explicit CHandler(const std::function<void()>& onWake) : m_onWake(onWake) {}
    // The function may delete the wake, and this handler with it: nothing
    // follows the call.
    void OnReadWaiting() override { m_onWake(); }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

private:
    const std::function<void()>& m_onWake;
};
#else
class CLoopWake::CHandler {};
#endif

CLoopWake::CLoopWake(std::function<void()> onWake) : m_onWake(std::move(onWake))
{
#if wxUSE_EVENTLOOP_SOURCE
    if (m_event.IsValid()) {
        m_handler = std::make_unique<CHandler>(m_onWake);
        m_source = wxEventLoopBase::AddSourceForFD(m_event.Native(), m_handler.get(),
                                                   wxEVENT_SOURCE_INPUT);
    }
#endif
    if (!m_source)
        m_queued.Bind(wxEVT_THREAD, [this](wxThreadEvent&) { m_onWake(); });
}

CLoopWake::~CLoopWake()
{
#if wxUSE_EVENTLOOP_SOURCE
    // Runs before the members are destroyed, so the loop stops watching while the handler and the
    // descriptor still exist.
    delete m_source;
#endif
}

void CLoopWake::Signal()
{
    if (m_source)
        m_event.Signal();
    else
        m_queued.QueueEvent(new wxThreadEvent());
}

void CLoopWake::Reset()
{
    // Queued wake-ups cannot be taken back; each one still runs the function.
    if (m_source)
        m_event.Reset();
}

}  // namespace Orbo::USB
