#pragma once

// The shape of the two IT requests that name a range of memory: which
// memory (0 flash, 1 RAM), which region, the address and the byte count.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::IT {

class CMemRangeBase : public Port::CMsgBase {
public:
    CMemRangeBase(Port::CProtocolBase* protocol, std::uint32_t msgId)
        : CMsgBase(protocol), msgId(msgId)
    {
    }

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    std::uint32_t msgId;
    int memory = 0;
    std::uint16_t region = 0;
    std::uint32_t address = 0;
    std::uint32_t length = 0;
};

}  // namespace Talq::Protocol::IT
