#pragma once

// One block of a transfer; answered by CAckXfrData. A received block points
// into its frame and is valid only while the handler runs.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::IT {

class CReqXfrData : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 4;

    explicit CReqXfrData(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;  // not owned
};

}  // namespace Talq::Protocol::IT
