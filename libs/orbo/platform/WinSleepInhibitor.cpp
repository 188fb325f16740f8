// Keeping the computer awake on Windows: the thread's execution state asks
// for the system to stay on (ES_SYSTEM_REQUIRED) until it is given back.
#include "orbo/platform/SleepInhibitor.h"

#include <windows.h>

namespace Orbo::Platform {

SleepInhibitor::SleepInhibitor(std::string who, std::string why)
    : m_who(std::move(who)), m_why(std::move(why))
{
}

SleepInhibitor::~SleepInhibitor()
{
    Release();
}

bool SleepInhibitor::Acquire()
{
    if (!m_held)
        m_held = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    return m_held;
}

void SleepInhibitor::Release()
{
    if (!m_held)
        return;
    SetThreadExecutionState(ES_CONTINUOUS);
    m_held = false;
}

}  // namespace Orbo::Platform
