#pragma once

// What identification learnt about one USB device. Made when the device takes
// a slot, deleted when it leaves; changed only on the GUI thread.

#include <cstdint>

#include <wx/string.h>

namespace Orbo::USB {

// Korvel's USB vendor id: what a record holds until the device descriptor
// has been read.
constexpr uint16_t kKorvelVendorId = 0x2E0B;

class CUSBDeviceInfo {
public:
    // A record that no request has filled in yet: kind and product -1, every
    // other number 0, strings empty, flags false.
    explicit CUSBDeviceInfo(uint8_t slotIndex = 255) : slot(slotIndex) {}

    int kind = -1;                 // 0 main unit, 1 trace unit, 2 DSP monitor
    uint16_t interfaceNumber = 0;
    uint16_t request0Value = 0;
    uint16_t hardwareRevision = 0;
    uint16_t imageType = 0;        // 0 operating system, 1 test, 4 update mode
    uint16_t buildType = 0;        // 0 release, 1 debug, 2 checked
    wxString unitName;
    uint16_t vendorId = 0;
    int productId = -1;
    uint16_t osVersion = 0;        // hundredths: 312 is 3.12
    uint16_t osBuild = 0;
    uint32_t maxMessageSize = 0;   // as the device reports it
    bool eventCapable = false;
    wxString interfaceName;
    wxString manufacturer;
    wxString productName;
    wxString thirdString;
    uint8_t slot = 255;
    bool foreignDriver = false;
    bool inUseByOther = false;
};

}  // namespace Orbo::USB
