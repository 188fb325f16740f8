#pragma once

// The answer shape of seven IT requests: the message's own id and a result
// (0 success, anything else failure; 21 until one is read), the result
// being a 16-bit field on the wire.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::IT {

class CAckBase : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kNoResult = 21;

    CAckBase(Port::CProtocolBase* protocol, std::uint32_t msgId, std::uint32_t result = kNoResult)
        : CMsgBase(protocol), msgId(msgId), result(result)
    {
    }

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    std::uint32_t msgId;
    std::uint32_t result;
};

}  // namespace Talq::Protocol::IT
