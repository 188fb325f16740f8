/*
 * Keeps device paths in the order they were added, finding each by a linear search, and leaves it
 * to the caller to avoid adding a path twice.
 */
#include "orbo/usb/USBDeviceDriverList.h"

#include <algorithm>

namespace Orbo::USB {

void CUSBDeviceDriverList::Add(const std::string& path, int interfaceClass)
{
    m_entries.push_back(std::make_unique<Entry>(Entry{path, interfaceClass}));
}

bool CUSBDeviceDriverList::Contains(const std::string& path) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const auto& e) { return e->path == path; });
}

size_t CUSBDeviceDriverList::IndexOf(const std::string& path) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->path == path)
            return i;
    // 0 is also the first entry's index, so only a path known to be listed gives a meaningful
    // answer.
    return 0;
}

void CUSBDeviceDriverList::SetClass(size_t index, int interfaceClass)
{
    m_entries.at(index)->interfaceClass = interfaceClass;
}

void CUSBDeviceDriverList::Remove(const std::string& path)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const auto& e) { return e->path == path; });
    // An unknown path is ignored.
    if (it != m_entries.end())
        m_entries.erase(it);
}

}  // namespace Orbo::USB
