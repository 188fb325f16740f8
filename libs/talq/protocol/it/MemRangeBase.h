#pragma once

// The shape of the two IT requests that name a range of memory: which
// memory (0 flash, 1 RAM), which region, the address and the byte count.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::IT {

class CMemRangeBase : public Port::CFieldMsg<CMemRangeBase> {
public:
    CMemRangeBase(Port::CProtocolBase* protocol, std::uint32_t msgId)
        : CFieldMsg(protocol, msgId)
    {
    }

    template <FieldIo Io>
    void Fields(Io& io)
    {
        io.Field16(memory);
        io.Field16(region);
        io.Field32(address);
        io.Field32(length);
    }

    int memory = 0;
    std::uint16_t region = 0;
    std::uint32_t address = 0;
    std::uint32_t length = 0;
};

}  // namespace Talq::Protocol::IT
