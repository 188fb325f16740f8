#pragma once

// Asks which protocols the instrument speaks, and in which versions;
// answered by CRpyProtocol.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::Ctrl {

class CQryProtocol : public Port::CFieldMsg<CQryProtocol> {
public:
    static constexpr std::uint32_t kId = 2;

    explicit CQryProtocol(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    // No body.
    template <FieldIo Io>
    void Fields(Io&)
    {
    }
};

}  // namespace Talq::Protocol::Ctrl
