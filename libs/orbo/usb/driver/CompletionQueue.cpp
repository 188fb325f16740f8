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
        if (m_count == m_ring.size()) {
            // Grow by unrolling the ring into a larger one, oldest first.
            std::vector<Completion> larger(m_ring.size() * 2);
            for (std::size_t i = 0; i < m_count; ++i)
                larger[i] = m_ring[(m_head + i) % m_ring.size()];
            m_ring.swap(larger);
            m_head = 0;
        }
        m_ring[(m_head + m_count) % m_ring.size()] = completion;
        ++m_count;
    }
    m_posted.notify_one();
}

Completion CCompletionQueue::TakeLocked()
{
    Completion completion = m_ring[m_head];
    m_head = (m_head + 1) % m_ring.size();
    --m_count;
    return completion;
}

Completion CCompletionQueue::Wait()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_posted.wait(lock, [this] { return m_count > 0; });
    return TakeLocked();
}

bool CCompletionQueue::WaitFor(Completion& out, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_posted.wait_for(lock, limit, [this] { return m_count > 0; }))
        return false;
    out = TakeLocked();
    return true;
}

std::size_t CCompletionQueue::Size() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_count;
}

}  // namespace Orbo::USB::Driver
