#pragma once

// Answer to CReqBegin; result 0 is success.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::UI {

class CAckBegin : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 1;

    explicit CAckBegin(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    std::uint32_t result = 0;
};

}  // namespace Talq::Protocol::UI
