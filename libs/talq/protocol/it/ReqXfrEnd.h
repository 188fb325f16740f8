#pragma once

// Closes a transfer with the sum of all data bytes sent, modulo 65536;
// answered by CAckXfrEnd.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::IT {

class CReqXfrEnd : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 6;

    explicit CReqXfrEnd(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    std::uint16_t checksum = 0;
};

}  // namespace Talq::Protocol::IT
