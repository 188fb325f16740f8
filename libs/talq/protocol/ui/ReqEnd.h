#pragma once

// Hands the display back; answered by CAckEnd.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::UI {

class CReqEnd : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 2;

    explicit CReqEnd(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;
};

}  // namespace Talq::Protocol::UI
