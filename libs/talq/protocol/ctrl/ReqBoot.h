#pragma once

// Tells the instrument to start code it holds in memory at address.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::Ctrl {

class CReqBoot : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 5;

    explicit CReqBoot(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    std::uint32_t address = 0;
};

}  // namespace Talq::Protocol::Ctrl
