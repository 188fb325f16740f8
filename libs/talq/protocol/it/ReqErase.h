#pragma once

// Erases one sector of a memory region; answered by CAckErase.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::IT {

class CReqErase : public Port::CFieldMsg<CReqErase> {
public:
    static constexpr std::uint32_t kId = 8;

    explicit CReqErase(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        io.Field16(memory);
        io.Field16(region);
        io.Field32(sector);
    }

    int memory = 0;
    std::uint16_t region = 0;
    std::uint32_t sector = 0;  // counting from 0
};

}  // namespace Talq::Protocol::IT
