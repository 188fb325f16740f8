#pragma once

// Asks the instrument to identify itself; answered by CAckIdentify.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::IT {

class CReqIdentify : public Port::CFieldMsg<CReqIdentify> {
public:
    static constexpr std::uint32_t kId = 20;

    explicit CReqIdentify(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    // No body.
    template <FieldIo Io>
    void Fields(Io&)
    {
    }
};

}  // namespace Talq::Protocol::IT
