/*
 * Defines the checksum reply, which has a byte-wide result and so lists its own fields rather than
 * deriving from CAckBase.
 */
#pragma once

// Answer to CReqChecksum; result 0 is success.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::IT {

class CRpyChecksum : public Port::CFieldMsg<CRpyChecksum> {
public:
    static constexpr std::uint32_t kId = 13;

    explicit CRpyChecksum(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        io.Byte(result);
        io.Field32(checksum);
    }

    // Nonzero from the start, so a reply that was never read does not look like success.
    std::uint32_t result = 21;
    std::uint32_t checksum = 0;
};

}  // namespace Talq::Protocol::IT
