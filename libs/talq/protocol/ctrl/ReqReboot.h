#pragma once

// Tells the instrument to reboot into another software (swType values:
// 4 its update mode, 0 its operating system). The target goes out masked to
// seven bits.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::Ctrl {

class CReqReboot : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 4;

    explicit CReqReboot(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    int target = 0;
};

}  // namespace Talq::Protocol::Ctrl
