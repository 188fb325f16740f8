#pragma once

// Resets the transfer state of the instrument; answered by CAckReset.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::IT {

class CReqReset : public Port::CFieldMsg<CReqReset> {
public:
    static constexpr std::uint32_t kId = 10;

    explicit CReqReset(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    // No body.
    template <FieldIo Io>
    void Fields(Io&)
    {
    }
};

}  // namespace Talq::Protocol::IT
