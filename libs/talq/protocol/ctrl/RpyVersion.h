#pragma once

// The running software's version record. swType tells which software the
// instrument runs (4: its update mode, 0: its operating system); the other
// members are carried without interpretation. When the frame's fields are
// MIDI-packed, the one-byte members go out masked to seven bits.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::Ctrl {

class CRpyVersion : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 1;

    explicit CRpyVersion(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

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
