#pragma once

// Asks for a checksum over length bytes at address; answered by
// CRpyChecksum. Memory and region are single bytes here.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::IT {

class CReqChecksum : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 12;

    explicit CReqChecksum(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    int memory = 0;
    std::uint16_t region = 0;
    std::uint32_t address = 0;
    std::uint32_t length = 0;
};

}  // namespace Talq::Protocol::IT
