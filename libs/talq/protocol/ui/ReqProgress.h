#pragma once

// Shows a percentage on the display. Not acknowledged.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::UI {

class CReqProgress : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 7;

    explicit CReqProgress(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    std::uint32_t option1 = 0;
    std::uint32_t option2 = 0;
    std::uint32_t option3 = 0;
    std::uint32_t percent = 0;  // 0 to 100
};

}  // namespace Talq::Protocol::UI
