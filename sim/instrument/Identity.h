#pragma once

// What the instrument answers to identification: the driver's control codes,
// the device descriptor, its strings and the vendor requests. Whatever
// serves the instrument (the virtual bus, an emulated USB device) turns it
// into answers; the numbers change with the running mode.

#include <cstdint>
#include <string>

namespace Sim {

struct Identity {
    std::uint16_t vendorId = 0x2E0B;
    std::uint16_t productId = 45;
    std::uint16_t kind = 0;  // vendor request 9: 0 main unit
    std::uint16_t interfaceNumber = 0;
    // Vendor requests 0 to 5 and 8.
    std::uint16_t request0Value = 0x0101;
    std::uint16_t hardwareRevision = 3;
    std::uint16_t imageType = 0;  // the running mode
    std::uint16_t buildType = 0;  // release
    std::uint16_t osVersion = 0;  // of the running software
    std::uint16_t osBuild = 0;
    std::uint32_t maxMessageSize = 49152;
    // String descriptors and the unit name (vendor request 6).
    std::string manufacturer = "Korvel Audio AB";
    std::string productName = "Fennik 5";
    std::string serial = "F5-000001";
    bool noSerial = false;  // string index 0
    std::string interfaceName = "Control";
    std::string unitName = "Fennik 5 Main Unit";
    std::string driverTag = "KORVLUSB 3.02";
};

}  // namespace Sim
