#pragma once

// Keeps the computer from going to sleep for idleness while an update runs:
// a logind inhibitor lock taken over the system D-Bus. Without a system bus
// (containers, CI) nothing is held and nothing fails.

#include <string>

namespace Orbo::Platform {

class SleepInhibitor {
public:
    SleepInhibitor(std::string who, std::string why);
    ~SleepInhibitor();

    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Takes the lock unless one is held. Blocks for at most a second on the
    // bus. Returns whether a lock is held afterwards.
    bool Acquire();

    // Gives the lock back; nothing happens when none is held.
    void Release();

    bool IsHeld() const { return m_fd >= 0; }

private:
    std::string m_who;
    std::string m_why;
    int m_fd = -1;  // the lock lives as long as this descriptor is open
};

}  // namespace Orbo::Platform
