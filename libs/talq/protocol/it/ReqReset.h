#pragma once

// Resets the transfer state of the instrument; answered by CAckReset.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::IT {

class CReqReset : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 10;

    explicit CReqReset(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;
};

}  // namespace Talq::Protocol::IT
