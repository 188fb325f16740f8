#pragma once

// The control requests that identify an instrument, named once: setup
// packets are built from these names, never from bare numbers.

#include <cstdint>

namespace Orbo::USB::Request {

// bmRequestType: direction (bit 7), type (bits 6-5), recipient (bits 4-0).
inline constexpr std::uint8_t kDirectionIn = 0x80;
inline constexpr std::uint8_t kTypeStandard = 0x00;
inline constexpr std::uint8_t kTypeVendor = 0x40;
inline constexpr std::uint8_t kRecipientDevice = 0x00;
inline constexpr std::uint8_t kRecipientInterface = 0x01;

inline constexpr std::uint8_t kStandardInDevice = kDirectionIn | kTypeStandard | kRecipientDevice;
inline constexpr std::uint8_t kVendorInDevice = kDirectionIn | kTypeVendor | kRecipientDevice;
inline constexpr std::uint8_t kVendorInInterface =
    kDirectionIn | kTypeVendor | kRecipientInterface;

// Standard request GET_DESCRIPTOR; wValue is the descriptor type in its
// high byte and the index in its low byte.
inline constexpr std::uint8_t kGetDescriptor = 6;
inline constexpr std::uint8_t kDescriptorDevice = 1;
inline constexpr std::uint8_t kDescriptorString = 3;
inline constexpr std::uint16_t kLanguageEnglishUs = 0x0409;
inline constexpr std::uint8_t kDeviceDescriptorSize = 18;

constexpr std::uint16_t DescriptorValue(std::uint8_t type, std::uint8_t index = 0)
{
    return static_cast<std::uint16_t>(type << 8 | index);
}

// A Korvel instrument's vendor requests (all IN). Device recipient: 16-bit
// answers but kMaxMessageSize (32 bits). Interface recipient (wIndex the
// interface number): kUnitName (text) and kKind (16 bits, 0 the main unit).
enum Vendor : std::uint8_t {
    kRequest0Value = 0,
    kHardwareRevision = 1,
    kImageType = 2,
    kBuildType = 3,
    kOsVersion = 4,
    kOsBuild = 5,
    kUnitName = 6,
    kMaxMessageSize = 8,
    kKind = 9,
};

// Korvel products (idProduct) whose devices have no interrupt pipe, whatever
// their driver kind says.
inline constexpr int kProductsWithoutInterrupts[] = {3, 4, 5};

}  // namespace Orbo::USB::Request
