/*
 * Sorts a message by its first byte, checks its length for that type before reading further, and
 * returns a view into the caller's buffer or a default, invalid DevicePacket. A body is usable
 * only while that buffer stays unchanged.
 */
#include "orbo/usb/driver/VirtualBusDevicePacket.h"

namespace Orbo::USB::Driver::VirtualBus {

namespace {

DevicePacket Valid(PacketType type, std::uint32_t value, const std::uint8_t* body, std::size_t bodySize)
{
    return DevicePacket{true, type, value, bodySize ? body : nullptr, bodySize};
}

}  // namespace

DevicePacket ParseDevicePacket(const std::uint8_t* packet, std::size_t size, Expecting expecting,
                               std::size_t awaitedReply)
{
    if (!packet || size == 0)
        return {};
    const std::uint8_t type = packet[0];
    if (expecting == Expecting::Opened) {
        if (type != Opened || size < OpenedSize)
            return {};
        return Valid(Opened, GetU32(packet + 1), nullptr, 0);
    }

    // Pipes exist on data handles only: on a query handle their packets
    // are as wrong as an unknown type.
    const bool data = expecting == Expecting::DataHandle;
    switch (type) {
    case IoctlReply: {
        // NoReplyAwaited is the largest size_t, so without its own test the size check below would
        // pass an unrequested reply of any length.
        if (size < IoctlReplyHeaderSize || awaitedReply == NoReplyAwaited)
            return {};
        const std::size_t outputSize = size - IoctlReplyHeaderSize;
        if (outputSize > awaitedReply)
            return {};
        return Valid(IoctlReply, GetU32(packet + 1), packet + IoctlReplyHeaderSize, outputSize);
    }
    case BulkIn:
        // Size is at least 1 here, so the subtraction cannot wrap; a lone type byte is a valid
        // empty frame with a null body.
        if (!data || size - 1 > MaxTransferSize)
            return {};
        return Valid(BulkIn, 0, packet + 1, size - 1);
    case Interrupt:
        if (!data || size != InterruptPacketTotal)
            return {};
        return Valid(Interrupt, 0, packet + 1, InterruptPacketSize);
    case BulkInError:
    case InterruptError:
        // Extra bytes after the error number are ignored, whereas INTERRUPT must match its length
        // exactly.
        if (!data || size < ErrorPacketSize)
            return {};
        return Valid(static_cast<PacketType>(type), GetU32(packet + 1), nullptr, 0);
    default:
        return {};  // unknown, host-to-device, or OPENED once the handle is open
    }
}

}  // namespace Orbo::USB::Driver::VirtualBus
