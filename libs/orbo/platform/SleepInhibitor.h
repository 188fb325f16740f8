#pragma once

// Keeps the computer from going to sleep for idleness while an update runs.
// Linux: a logind inhibitor lock taken over the system D-Bus; without a
// system bus (containers, CI) nothing is held and nothing fails. Windows:
// the execution state of the calling thread (SetThreadExecutionState), so
// use it from one thread, the GUI thread.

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

#ifdef _WIN32
    bool IsHeld() const { return m_held; }
#else
    bool IsHeld() const { return m_fd >= 0; }
#endif

private:
    std::string m_who;
    std::string m_why;
#ifdef _WIN32
    bool m_held = false;  // the thread asks the system to stay awake
#else
    int m_fd = -1;  // the lock lives as long as this descriptor is open
#endif
};

}  // namespace Orbo::Platform
