#pragma once

// Asks the instrument to update its reference checksum; answered by
// CAckUpdRefChecksum.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::IT {

class CReqUpdRefChecksum : public Port::CFieldMsg<CReqUpdRefChecksum> {
public:
    static constexpr std::uint32_t kId = 18;

    explicit CReqUpdRefChecksum(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    // No body.
    template <FieldIo Io>
    void Fields(Io&)
    {
    }
};

}  // namespace Talq::Protocol::IT
