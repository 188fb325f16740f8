#pragma once

// Opens the instrument's display for this program; answered by CAckBegin.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::UI {

class CReqBegin : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 0;

    explicit CReqBegin(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;
};

}  // namespace Talq::Protocol::UI
