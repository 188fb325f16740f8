#pragma once

// Asks for the instrument's memory layout; answered by CRpyInfo.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::IT {

class CQryInfo : public Port::CFieldMsg<CQryInfo> {
public:
    static constexpr std::uint32_t kId = 0;

    explicit CQryInfo(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    // No body.
    template <FieldIo Io>
    void Fields(Io&)
    {
    }
};

}  // namespace Talq::Protocol::IT
