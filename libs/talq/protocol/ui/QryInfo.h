#pragma once

// Asks what the display offers; answered by CRpyInfo.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::UI {

class CQryInfo : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 4;

    explicit CQryInfo(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;
};

}  // namespace Talq::Protocol::UI
