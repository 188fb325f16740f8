#pragma once

// Erases one sector of a memory region; answered by CAckErase.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::IT {

class CReqErase : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 8;

    explicit CReqErase(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    int memory = 0;
    std::uint16_t region = 0;
    std::uint32_t sector = 0;  // counting from 0
};

}  // namespace Talq::Protocol::IT
