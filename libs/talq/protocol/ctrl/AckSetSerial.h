#pragma once

// Answer to CReqSetSerial; carried, not used by the updater.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::Ctrl {

class CAckSetSerial : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 9;

    explicit CAckSetSerial(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    int result = 0;
};

}  // namespace Talq::Protocol::Ctrl
