#pragma once

// Tells the instrument to start code it holds in memory at address.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::Ctrl {

class CReqBoot : public Port::CFieldMsg<CReqBoot> {
public:
    static constexpr std::uint32_t kId = 5;

    explicit CReqBoot(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        io.Field32(address);
    }

    std::uint32_t address = 0;
};

}  // namespace Talq::Protocol::Ctrl
