/*
 * Defines an answer that adds a 32-bit value to the usual result, so it lists its own fields
 * instead of deriving from CAckBase.
 */
#pragma once

// Answer to CReqMemWrite; value is carried without interpretation.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::IT {

class CAckMemWrite : public Port::CFieldMsg<CAckMemWrite> {
public:
    static constexpr std::uint32_t kId = 17;

    explicit CAckMemWrite(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        io.Field16(result);
        io.Field32(value);
    }

    // Starts at the same number as CAckBase::kNoResult; being nonzero, it cannot pass for success
    // before a read.
    std::uint32_t result = 21;
    std::uint32_t value = 0;
};

}  // namespace Talq::Protocol::IT
