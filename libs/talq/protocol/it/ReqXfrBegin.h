#pragma once

// Opens a transfer of length bytes into memory at address; answered by
// CAckXfrBegin.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::IT {

class CReqXfrBegin : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 2;

    explicit CReqXfrBegin(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    int memory = 0;  // 0 flash, 1 RAM
    std::uint16_t region = 0;
    std::uint32_t address = 0;
    std::uint32_t length = 0;
};

}  // namespace Talq::Protocol::IT
