#pragma once

// Asks for a checksum over length bytes at address; answered by
// CRpyChecksum. Memory and region are single bytes here.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::IT {

class CReqChecksum : public Port::CFieldMsg<CReqChecksum> {
public:
    static constexpr std::uint32_t kId = 12;

    explicit CReqChecksum(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        io.Byte(memory);
        io.Byte(region);
        io.Field32(address);
        io.Field32(length);
    }

    int memory = 0;
    std::uint16_t region = 0;
    std::uint32_t address = 0;
    std::uint32_t length = 0;
};

}  // namespace Talq::Protocol::IT
