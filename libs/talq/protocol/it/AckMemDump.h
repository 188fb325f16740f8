#pragma once

// Answer to CReqMemDump with the bytes read. A received block points into
// its frame and is valid only while the handler runs.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::IT {

class CAckMemDump : public Port::CFieldMsg<CAckMemDump> {
public:
    static constexpr std::uint32_t kId = 15;

    explicit CAckMemDump(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        io.Field16(result);
        io.Field32(length);
        io.Block(data, length);
    }

    std::uint32_t result = 21;
    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;  // not owned
};

}  // namespace Talq::Protocol::IT
