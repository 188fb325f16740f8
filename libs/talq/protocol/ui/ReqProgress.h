/*
 * Defines a message whose one field list serves both directions, as the Io argument decides.
 */
#pragma once

// Shows a percentage on the display. Not acknowledged.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::UI {

class CReqProgress : public Port::CFieldMsg<CReqProgress> {
public:
    static constexpr std::uint32_t kId = 7;

    explicit CReqProgress(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        // These calls fix the wire order. Byte carries 8 bits of a 32-bit member, so a writer
        // turns 300 into 44.
        io.Byte(option1);
        io.Byte(option2);
        io.Byte(option3);
        io.Byte(percent);
    }

    std::uint32_t option1 = 0;
    std::uint32_t option2 = 0;
    std::uint32_t option3 = 0;
    std::uint32_t percent = 0;  // 0 to 100
};

}  // namespace Talq::Protocol::UI
