#pragma once

// The port's record of the header of the frame being dispatched.

#include <cstdint>

namespace Talq::Port {

struct MsgHeader {
    std::uint32_t protocolId = 0;
    std::uint32_t version = 0;  // protocol version of the sender
    std::uint32_t msgId = 0;
    bool midi = false;  // body's 16/32-bit and block fields MIDI-packed
    std::uint32_t bodyLength = 0;  // frame length minus header and trailer
};

}  // namespace Talq::Port
