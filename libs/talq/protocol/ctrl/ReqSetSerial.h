#pragma once

// Sets the instrument's serial number; carried, not used by the updater.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::Ctrl {

class CReqSetSerial : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 8;

    explicit CReqSetSerial(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    std::uint32_t serial = 0;
};

}  // namespace Talq::Protocol::Ctrl
