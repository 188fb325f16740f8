#pragma once

// Sets the instrument's serial number; carried, not used by the updater.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::Ctrl {

class CReqSetSerial : public Port::CFieldMsg<CReqSetSerial> {
public:
    static constexpr std::uint32_t kId = 8;

    explicit CReqSetSerial(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        io.Field32(serial);
    }

    std::uint32_t serial = 0;
};

}  // namespace Talq::Protocol::Ctrl
