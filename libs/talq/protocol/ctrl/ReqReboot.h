#pragma once

// Tells the instrument to reboot into another software (swType values:
// 4 its update mode, 0 its operating system). The target goes out masked to
// seven bits.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::Ctrl {

class CReqReboot : public Port::CFieldMsg<CReqReboot> {
public:
    static constexpr std::uint32_t kId = 4;

    explicit CReqReboot(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        io.Byte(target, 0x7F);
    }

    int target = 0;
};

}  // namespace Talq::Protocol::Ctrl
