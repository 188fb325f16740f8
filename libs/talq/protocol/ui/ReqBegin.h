#pragma once

// Opens the instrument's display for this program; answered by CAckBegin.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::UI {

class CReqBegin : public Port::CFieldMsg<CReqBegin> {
public:
    static constexpr std::uint32_t kId = 0;

    explicit CReqBegin(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    // No body.
    template <FieldIo Io>
    void Fields(Io&)
    {
    }
};

}  // namespace Talq::Protocol::UI
