#pragma once

// Asks the instrument to update its reference checksum; answered by
// CAckUpdRefChecksum.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::IT {

class CReqUpdRefChecksum : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 18;

    explicit CReqUpdRefChecksum(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;
};

}  // namespace Talq::Protocol::IT
