// The part of CStopSignal that both platforms share: counting the signals
// that came on the GUI thread.

#include "cli/StopSignal.h"

#include "orbo/usb/LoopWake.h"

CStopSignal::CStopSignal(std::function<void(StopKind)> onStop) : m_onStop(std::move(onStop))
{
    m_wake = std::make_unique<Orbo::USB::CLoopWake>([this] { OnWake(); });
    StopSignalState::wake.store(m_wake.get());
    Install();
}

CStopSignal::~CStopSignal()
{
    Uninstall();
    StopSignalState::wake.store(nullptr);
}

void CStopSignal::OnWake()
{
    m_wake->Reset();
    // A request to terminate outranks any Ctrl-C that came with it.
    if (StopSignalState::terminate.load() && !m_terminateHandled) {
        m_terminateHandled = true;
        m_handled = StopSignalState::count.load();
        m_onStop(StopKind::Terminate);
        return;
    }
    // Several signals before the loop looked are each one call.
    const unsigned count = StopSignalState::count.load();
    while (m_handled < count) {
        ++m_handled;
        m_onStop(StopKind::Interrupt);
    }
}

namespace StopSignalState {

std::atomic<unsigned> count{0};
std::atomic<bool> terminate{false};
std::atomic<Orbo::USB::CLoopWake*> wake{nullptr};
std::atomic<bool> ended{false};

void Raise(StopKind kind)
{
    if (kind == StopKind::Terminate)
        terminate.store(true);
    else
        count.fetch_add(1);
    if (Orbo::USB::CLoopWake* w = wake.load())
        w->Signal();
}

}  // namespace StopSignalState
