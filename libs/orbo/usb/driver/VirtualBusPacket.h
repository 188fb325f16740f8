#pragma once

// Wire format of the virtual USB bus, shared by the host backend and the
// device library: one SOCK_SEQPACKET message per packet, a type byte first,
// little-endian integers.

#include "orbo/usb/driver/DriverTypes.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace Orbo::USB::Driver::VirtualBus {

enum PacketType : std::uint8_t {
    Open = 1,            // host -> device: u8 access
    Opened = 2,          // device -> host: u32 status (0 granted, 1 refused)
    Ioctl = 3,           // host -> device: u32 code, u32 output size wanted, input
    IoctlReply = 4,      // device -> host: u32 status, output
    BulkOut = 5,         // host -> device: one frame
    BulkIn = 6,          // device -> host: one frame
    Interrupt = 7,       // device -> host: 16 bytes
    BulkInError = 8,     // device -> host: u32 error number
    InterruptError = 9,  // device -> host: u32 error number
};

inline constexpr std::uint32_t OpenGranted = 0;
inline constexpr std::uint32_t OpenRefused = 1;

// Sizes of the fixed parts, type byte included.
inline constexpr std::size_t OpenSize = 2;
inline constexpr std::size_t OpenedSize = 5;
inline constexpr std::size_t IoctlHeaderSize = 9;
inline constexpr std::size_t IoctlReplyHeaderSize = 5;
inline constexpr std::size_t ErrorPacketSize = 5;
inline constexpr std::size_t InterruptPacketTotal = 1 + InterruptPacketSize;

// The largest packet either side may receive: an IOCTL or its reply with
// a full transfer. Anything longer arrives truncated and is malformed.
inline constexpr std::size_t MaxPacketSize = IoctlHeaderSize + MaxTransferSize;

// How long a host waits for OPENED and for each IOCTL_REPLY.
inline constexpr int ReplyLimitMs = 1000;

inline void PutU32(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}

inline std::uint32_t GetU32(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// An error number as it travels (u32) made into an errno for the caller:
// 0 or a value no errno has would otherwise read as success or nonsense.
inline int ErrorFromWire(std::uint32_t value)
{
    constexpr std::uint32_t LargestErrno = 4095;
    return (value == 0 || value > LargestErrno) ? EIO : static_cast<int>(value);
}

}  // namespace Orbo::USB::Driver::VirtualBus
