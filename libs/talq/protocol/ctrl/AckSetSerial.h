#pragma once

// Answer to CReqSetSerial; carried, not used by the updater.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::Ctrl {

class CAckSetSerial : public Port::CFieldMsg<CAckSetSerial> {
public:
    static constexpr std::uint32_t kId = 9;

    explicit CAckSetSerial(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        io.Byte(result);
    }

    int result = 0;
};

}  // namespace Talq::Protocol::Ctrl
