#pragma once

// Answer to CReqMemWrite; value is carried without interpretation.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::IT {

class CAckMemWrite : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 17;

    explicit CAckMemWrite(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    std::uint32_t result = 21;
    std::uint32_t value = 0;
};

}  // namespace Talq::Protocol::IT
