#pragma once

// Closes a transfer with the sum of all data bytes sent, modulo 65536;
// answered by CAckXfrEnd.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::IT {

class CReqXfrEnd : public Port::CFieldMsg<CReqXfrEnd> {
public:
    static constexpr std::uint32_t kId = 6;

    explicit CReqXfrEnd(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        io.Field16(checksum);
    }

    std::uint16_t checksum = 0;
};

}  // namespace Talq::Protocol::IT
