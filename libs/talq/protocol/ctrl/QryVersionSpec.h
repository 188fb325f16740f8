#pragma once

// Asks for the version and build of one software component (swType);
// answered by CRpyVersionSpec.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::Ctrl {

class CQryVersionSpec : public Port::CFieldMsg<CQryVersionSpec> {
public:
    static constexpr std::uint32_t kId = 6;

    explicit CQryVersionSpec(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        io.Byte(swType);
    }

    int swType = 0;
};

}  // namespace Talq::Protocol::Ctrl
