#pragma once

// Asks for the version record of the running software; answered by
// CRpyVersion.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::Ctrl {

class CQryVersion : public Port::CFieldMsg<CQryVersion> {
public:
    static constexpr std::uint32_t kId = 0;

    explicit CQryVersion(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    // No body.
    template <FieldIo Io>
    void Fields(Io&)
    {
    }
};

}  // namespace Talq::Protocol::Ctrl
