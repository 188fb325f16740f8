#pragma once

// Which devices a stream accepts: a list of product ids and one kind; -2 in
// either place accepts anything. A serial number, when given, keeps a
// stream to one instrument across its reboots (its path changes).

#include <initializer_list>
#include <vector>

#include <wx/string.h>

namespace Orbo::USB {

class CUSBDeviceInfo;

constexpr int kAnyProductOrKind = -2;

struct DeviceFilter {
    std::vector<int> products;
    int kind = kAnyProductOrKind;
    wxString serial;  // empty: any

    DeviceFilter() = default;
    DeviceFilter(int product, int kindWanted) : products{product}, kind(kindWanted) {}
    DeviceFilter(std::initializer_list<int> productList, int kindWanted)
        : products(productList), kind(kindWanted) {}

    bool Matches(const CUSBDeviceInfo& info) const;
};

}  // namespace Orbo::USB
