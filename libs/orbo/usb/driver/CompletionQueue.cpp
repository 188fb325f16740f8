/*
 * Joins a ring buffer to a mutex and a condition variable, so that posting threads can hand
 * entries to a sleeping one.
 */
#include "orbo/usb/driver/CompletionQueue.h"

namespace Orbo::USB::Driver {

namespace {
constexpr std::size_t InitialCapacity = 64;
}

CCompletionQueue::CCompletionQueue() : m_ring(InitialCapacity) {}

void CCompletionQueue::Post(const Completion& completion)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_ring.Push(completion);
    }
    // Notifies after the lock is released, so the woken thread need not wait for this one to let
    // go.
    m_posted.notify_one();
}

Completion CCompletionQueue::Wait()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate also covers entries posted before the wait and spurious wake-ups.
    m_posted.wait(lock, [this] { return !m_ring.Empty(); });
    Completion completion;
    m_ring.Pop(completion);
    return completion;
}

bool CCompletionQueue::WaitFor(Completion& out, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_posted.wait_for(lock, limit, [this] { return !m_ring.Empty(); }))
        return false;
    return m_ring.Pop(out);
}

std::size_t CCompletionQueue::Size() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_ring.Size();
}

}  // namespace Orbo::USB::Driver
