#pragma once

// Answer to CReqChecksum; result 0 is success.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::IT {

class CRpyChecksum : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 13;

    explicit CRpyChecksum(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    std::uint32_t result = 21;
    std::uint32_t checksum = 0;
};

}  // namespace Talq::Protocol::IT
