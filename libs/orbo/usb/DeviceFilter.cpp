/*
 * Tests a device against product, kind and serial number, all of which must agree.
 */
#include "orbo/usb/DeviceFilter.h"

#include <algorithm>

#include "orbo/usb/USBDeviceInfo.h"

namespace Orbo::USB {

bool DeviceFilter::Matches(const CUSBDeviceInfo& info) const
{
    // An empty product list matches nothing; accepting any product takes kAnyProductOrKind.
    const bool productOk = std::any_of(products.begin(), products.end(), [&](int p) {
        return p == kAnyProductOrKind || p == info.productId;
    });
    return productOk && (kind == kAnyProductOrKind || kind == info.kind) &&
           (serial.empty() || serial == info.thirdString);
}

}  // namespace Orbo::USB
