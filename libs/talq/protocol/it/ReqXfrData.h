#pragma once

// One block of a transfer; answered by CAckXfrData. A received block points
// into its frame and is valid only while the handler runs.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::IT {

class CReqXfrData : public Port::CFieldMsg<CReqXfrData> {
public:
    static constexpr std::uint32_t kId = 4;

    explicit CReqXfrData(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        io.Field32(length);
        io.Block(data, length);
    }

    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;  // not owned
};

}  // namespace Talq::Protocol::IT
