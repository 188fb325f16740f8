#pragma once

// Reading what a device sends to the host: the one place where the host
// takes device bytes apart. Pure (no socket, no state of its own), so that
// it can be fuzzed alone.

#include "orbo/usb/driver/VirtualBusPacket.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace Orbo::USB::Driver::VirtualBus {

// What the host may receive on a connection at this moment.
enum class Expecting : std::uint8_t {
    Opened,       // the answer to OPEN, before a handle exists
    QueryHandle,  // an open query handle: control replies only
    DataHandle,   // an open data handle: control replies, bulk and interrupt packets
};

// The output size of the IOCTL that waits for its reply, or this when none
// waits (a reply is then one nobody asked for).
inline constexpr std::size_t NoReplyAwaited = std::numeric_limits<std::size_t>::max();

struct DevicePacket {
    // False for a malformed packet: the connection is to be closed and
    // nothing of the packet delivered. The other fields are then unset.
    bool valid = false;
    PacketType type = Opened;
    // OPENED and IOCTL_REPLY: the status; the two error packets: the error
    // number as it travels.
    std::uint32_t value = 0;
    // IOCTL_REPLY: the output; BULK_IN: the frame; INTERRUPT: the 16 bytes.
    // Points into the packet; null when empty.
    const std::uint8_t* body = nullptr;
    std::size_t bodySize = 0;
};

// Reads one received packet of `size` bytes (the whole message: a packet
// that did not fit the receive buffer is malformed before it gets here).
// Never reads outside [packet, packet + size).
DevicePacket ParseDevicePacket(const std::uint8_t* packet, std::size_t size, Expecting expecting,
                               std::size_t awaitedReply = NoReplyAwaited);

}  // namespace Orbo::USB::Driver::VirtualBus
