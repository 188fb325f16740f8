#pragma once

// The answer shape of seven IT requests: the message's own id and a result
// (0 success, anything else failure; 21 until one is read), the result
// being a 16-bit field on the wire.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::IT {

class CAckBase : public Port::CFieldMsg<CAckBase> {
public:
    static constexpr std::uint32_t kNoResult = 21;

    CAckBase(Port::CProtocolBase* protocol, std::uint32_t msgId, std::uint32_t result = kNoResult)
        : CFieldMsg(protocol, msgId), result(result)
    {
    }

    template <FieldIo Io>
    void Fields(Io& io)
    {
        io.Field16(result);
    }

    std::uint32_t result;
};

}  // namespace Talq::Protocol::IT
