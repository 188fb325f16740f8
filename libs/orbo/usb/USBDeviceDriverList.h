#pragma once

// The ordered list of device paths the manager knows, each with the
// interface class under which it was found. Changed on the GUI thread only.

#include <memory>
#include <string>
#include <vector>

namespace Orbo::USB {

class CUSBDeviceDriverList {
public:
    struct Entry {
        std::string path;
        int interfaceClass = 0;  // 1 to 4, 0 while unknown
    };

    CUSBDeviceDriverList() = default;
    virtual ~CUSBDeviceDriverList() = default;
    CUSBDeviceDriverList(const CUSBDeviceDriverList&) = delete;
    CUSBDeviceDriverList& operator=(const CUSBDeviceDriverList&) = delete;

    void Add(const std::string& path, int interfaceClass = 0);
    bool Contains(const std::string& path) const;
    // Index of the path; 0 when it is not known.
    size_t IndexOf(const std::string& path) const;
    void SetClass(size_t index, int interfaceClass);
    const Entry& At(size_t index) const { return *m_entries.at(index); }
    void Remove(const std::string& path);
    size_t Count() const { return m_entries.size(); }
    void Clear() { m_entries.clear(); }

private:
    std::vector<std::unique_ptr<Entry>> m_entries;
};

}  // namespace Orbo::USB
