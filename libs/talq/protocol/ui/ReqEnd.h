#pragma once

// Hands the display back; answered by CAckEnd.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::UI {

class CReqEnd : public Port::CFieldMsg<CReqEnd> {
public:
    static constexpr std::uint32_t kId = 2;

    explicit CReqEnd(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    // No body.
    template <FieldIo Io>
    void Fields(Io&)
    {
    }
};

}  // namespace Talq::Protocol::UI
