#pragma once

// Asks what the display offers; answered by CRpyInfo.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::UI {

class CQryInfo : public Port::CFieldMsg<CQryInfo> {
public:
    static constexpr std::uint32_t kId = 4;

    explicit CQryInfo(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    // No body.
    template <FieldIo Io>
    void Fields(Io&)
    {
    }
};

}  // namespace Talq::Protocol::UI
