#pragma once

// Asks the instrument to identify itself; answered by CAckIdentify.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::IT {

class CReqIdentify : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 20;

    explicit CReqIdentify(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;
};

}  // namespace Talq::Protocol::IT
