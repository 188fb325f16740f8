/*
 * Counts a wait out in one-shot timer arms against a steady-clock deadline: Arm sets the deadline,
 * and each Notify either starts the next arm or ends the count and calls m_onExpiry.
 */
#include "update/RestartBound.h"

#include <algorithm>
#include <climits>

CRestartBound::CRestartBound(std::function<void()> onExpiry, std::chrono::milliseconds longestArm)
    : m_onExpiry(std::move(onExpiry)),
      m_longestArm(std::clamp(longestArm, std::chrono::milliseconds(1), std::chrono::milliseconds(INT_MAX)))
{
}

CRestartBound::~CRestartBound()
{
    End();
}

void CRestartBound::Arm(std::chrono::milliseconds bound)
{
    // Past a century the deadline would only overflow the clock.
    constexpr std::chrono::milliseconds kFarthest = std::chrono::hours(24 * 365 * 100);
    m_deadline = std::chrono::steady_clock::now() +
                 std::clamp(bound, std::chrono::milliseconds(0), kFarthest);
    m_armed = true;
    ArmNext();
}

void CRestartBound::End()
{
    m_armed = false;
    if (IsRunning())
        Stop();
}

void CRestartBound::ArmNext()
{
    using std::chrono::milliseconds;
    const auto left = std::chrono::ceil<milliseconds>(m_deadline - std::chrono::steady_clock::now());
    // With 2.5 hours left and arms of one hour, the arms are 1 h, 1 h and about 30 min.
    const milliseconds next = std::clamp(left, milliseconds(1), m_longestArm);
    Start(static_cast<int>(next.count()), wxTIMER_ONE_SHOT);
}

void CRestartBound::Notify()
{
    if (!m_armed)
        return;
    // A toolkit timer may fire a little early; only the deadline counts.
    if (std::chrono::steady_clock::now() < m_deadline) {
        ArmNext();
        return;
    }
    // Cleared before the call, so that a new Arm from within m_onExpiry stays in force.
    m_armed = false;
    m_onExpiry();
}
