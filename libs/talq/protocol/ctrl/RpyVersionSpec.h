#pragma once

// Version and build of the component asked for. result 3: the instrument
// cannot report that component; any other result is success.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::Ctrl {

class CRpyVersionSpec : public Port::CFieldMsg<CRpyVersionSpec> {
public:
    static constexpr std::uint32_t kId = 7;

    explicit CRpyVersionSpec(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        io.Byte(result);
        io.Field16(version);
        io.Field16(build);
    }

    int result = 3;
    std::uint16_t version = 0xFFFF;  // hundredths: 512 is 5.12
    std::uint16_t build = 0xFFFF;
};

}  // namespace Talq::Protocol::Ctrl
