#pragma once

// The closed handles of a backend that the system still holds something of
// (a transfer, an overlapped request, a control call inside it): kept alive
// until it has given everything back (THandle::IsIdle), so that nothing it
// still writes lands in freed memory, and dropped by the backend's own
// thread then. The libusb and Windows backends have them; the virtual bus
// gives its sockets up at once.
//
// Guarded by the driver's lock (CHandleDriver::m_lock): the calls that end
// in Locked, and the waits, which take that lock's holder.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace Orbo::USB::Driver {

template <class THandle>
class CClosedHandles {
public:
    void AddLocked(std::shared_ptr<THandle> handle) { m_handles.push_back(std::move(handle)); }
    void RemoveLocked(const std::shared_ptr<THandle>& handle) { std::erase(m_handles, handle); }
    bool EmptyLocked() const { return m_handles.empty(); }
    template <class Match>
    bool AnyLocked(Match match) const
    {
        return std::any_of(m_handles.begin(), m_handles.end(),
                           [&](const std::shared_ptr<THandle>& handle) { return match(*handle); });
    }

    // Takes out the handles that the system has given everything back of.
    std::vector<std::shared_ptr<THandle>> TakeIdleLocked()
    {
        std::vector<std::shared_ptr<THandle>> idle;
        for (auto it = m_handles.begin(); it != m_handles.end();) {
            if ((*it)->IsIdle()) {
                idle.push_back(std::move(*it));
                it = m_handles.erase(it);
            } else {
                ++it;
            }
        }
        return idle;
    }

    // Tells the waiters that handles went (call with the lock held or not).
    void NotifyGone() { m_gone.notify_all(); }
    // Waits at most `limit` for `done`, looked at after each NotifyGone;
    // false when it did not come.
    template <class Done>
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit, Done done)
    {
        return m_gone.wait_for(lock, limit, done);
    }
    // Waits at most `limit` for every handle to go.
    bool WaitAllGone(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit)
    {
        return WaitFor(lock, limit, [this] { return m_handles.empty(); });
    }

    // For a driver that ends while the system still holds some, once its
    // threads are gone: they stay allocated for good, as anything the
    // system may still write into must.
    void Abandon()
    {
        for (auto& held : m_handles)
            new std::shared_ptr<THandle>(std::move(held));
        m_handles.clear();
    }

private:
    std::vector<std::shared_ptr<THandle>> m_handles;
    std::condition_variable m_gone;
};

}  // namespace Orbo::USB::Driver
