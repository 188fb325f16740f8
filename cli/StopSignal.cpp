#include "cli/StopSignal.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "orbo/usb/LoopWake.h"

namespace {

constexpr long kWaitSliceNs = 100'000'000;  // how soon the waiter sees it should stop

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Only for a signal that reaches a thread that was running before the
// object blocked it: counts it and wakes the loop where that is an eventfd
// write. Nothing allocated, nothing locked.
void OnStrayStopSignal(int signal)
{
    const StopKind kind = signal == SIGTERM ? StopKind::Terminate : StopKind::Interrupt;
    if (kind == StopKind::Terminate)
        StopSignalState::terminate.store(true);
    else
        StopSignalState::count.fetch_add(1);
    Orbo::USB::CLoopWake* wake = StopSignalState::wake.load();
    if (wake && wake->IsWatched())
        wake->Signal();
}

void SetDisposition(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

// The one thread that takes the signals: no handler runs anywhere, so
// nothing of the program is touched from a signal's context.
struct CStopSignal::Waiter {
    std::atomic<bool> stop{false};
    std::thread thread;

    void Run()
    {
        const sigset_t set = StopSignals();
        const timespec slice = {0, kWaitSliceNs};
        while (!stop.load()) {
            const int signal = sigtimedwait(&set, nullptr, &slice);
            if (signal == SIGINT)
                StopSignalState::Raise(StopKind::Interrupt);
            else if (signal == SIGTERM)
                StopSignalState::Raise(StopKind::Terminate);
        }
    }
};

void CStopSignal::Install()
{
    // Blocked here and so in every thread started from now on; the waiter
    // takes them from the process's pending set.
    SetDisposition(OnStrayStopSignal);
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_waiter = std::make_shared<Waiter>();
    m_waiter->thread = std::thread([waiter = m_waiter.get()] { waiter->Run(); });
}

void CStopSignal::Uninstall()
{
    m_waiter->stop.store(true);
    m_waiter->thread.join();
    m_waiter.reset();
    // A request to terminate is acted on by EndedBy; until then the signals
    // stay blocked, so that none ends the process before it is ready.
    if (!StopSignalState::terminate.load()) {
        SetDisposition(SIG_DFL);
        const sigset_t set = StopSignals();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

void CStopSignal::EndedBy()
{
    StopSignalState::ended.store(true);
    if (!StopSignalState::terminate.load())
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    SetDisposition(SIG_DFL);
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTERM);
}
