#pragma once

// Makes file permissions count for the calling thread while it lives, also
// when the tests run as root: drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH
// from the thread's effective set and raises them again at the end.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace UsbTest {

class NoDacOverride {
public:
    NoDacOverride()
    {
        m_ok = syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_ok)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_ok = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~NoDacOverride()
    {
        if (m_ok)
            syscall(SYS_capset, &m_header, m_saved);
    }
    NoDacOverride(const NoDacOverride&) = delete;
    NoDacOverride& operator=(const NoDacOverride&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_ok = false;
};

}  // namespace UsbTest
