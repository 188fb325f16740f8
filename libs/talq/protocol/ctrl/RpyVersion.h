#pragma once

// The running software's version record. swType tells which software the
// instrument runs (4: its update mode, 0: its operating system); the other
// members are carried without interpretation. When the frame's fields are
// MIDI-packed, the one-byte members go out masked to seven bits.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::Ctrl {

class CRpyVersion : public Port::CFieldMsg<CRpyVersion> {
public:
    static constexpr std::uint32_t kId = 1;

    explicit CRpyVersion(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        // Raw bytes are not packed: keep them MIDI-safe by hand.
        const std::uint32_t byteMask = io.Midi() ? 0x7F : 0xFF;
        io.Byte(byte1, byteMask);
        io.Byte(byte2, byteMask);
        io.Field16(word1);
        io.Byte(swType, byteMask);
        io.Byte(byte3, byteMask);
        io.Field16(word2);
        io.Field16(word3);
        io.Field32(dword1);
    }

    std::uint8_t byte1 = 0;
    std::uint8_t byte2 = 0;
    std::uint16_t word1 = 0;
    int swType = 0;
    int byte3 = 1;
    std::uint16_t word2 = 0;
    std::uint16_t word3 = 0;
    std::uint32_t dword1 = 0;
};

}  // namespace Talq::Protocol::Ctrl
