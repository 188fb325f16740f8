/*
 * Defines a result-only answer whose result is a plain 32-bit value, not the 16-bit field of the
 * IT answers.
 */
#pragma once

// Answer to CReqBegin; result 0 is success.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::UI {

class CAckBegin : public Port::CFieldMsg<CAckBegin> {
public:
    static constexpr std::uint32_t kId = 1;

    explicit CAckBegin(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        io.Plain32(result);
    }

    // Starts at the success value, so a newly built answer reports success unless it is set
    // otherwise.
    std::uint32_t result = 0;
};

}  // namespace Talq::Protocol::UI
