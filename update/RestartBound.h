#pragma once

// How long the engine waits for the instrument to come back after asking it
// to restart: armed once at the request, ended by the instrument's return
// (or by the run's end), and told to nobody else. A toolkit timer holds
// only an int of milliseconds, so a long bound is counted out in arms of at
// most longestArm each against one deadline: any bound is held, and
// the expiry comes once. GUI thread only.

#include <chrono>
#include <functional>

#include <wx/timer.h>

class CRestartBound : private wxTimer {
public:
    static constexpr std::chrono::milliseconds kLongestArm = std::chrono::hours(1);

    explicit CRestartBound(std::function<void()> onExpiry,
                           std::chrono::milliseconds longestArm = kLongestArm);
    ~CRestartBound() override;

    // Counts bound from now, restarting any count that runs.
    void Arm(std::chrono::milliseconds bound);
    // Stops the count; nothing happens when none runs.
    void End();
    bool IsArmed() const { return m_armed; }

private:
    void Notify() override;
    void ArmNext();

    std::function<void()> m_onExpiry;
    std::chrono::milliseconds m_longestArm;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_armed = false;
};
