#pragma once

// Writes length bytes into memory at address; answered by CAckMemWrite.
// param is sent only by protocol objects of version 1 or more. A received
// block points into its frame and is valid only while the handler runs.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::IT {

class CReqMemWrite : public Port::CFieldMsg<CReqMemWrite> {
public:
    static constexpr std::uint32_t kId = 16;
    static constexpr std::uint32_t kParamFromVersion = 1;

    explicit CReqMemWrite(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        io.Field16(memory);
        io.Field16(region);
        io.Field32(address);
        if (HasParam())
            io.Field32(param);
        io.Field32(length);
        io.Block(data, length);
    }

    int memory = 0;
    std::uint16_t region = 0;
    std::uint32_t address = 0;
    std::uint32_t param = 0;  // carried without interpretation
    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;  // not owned

private:
    bool HasParam() const;
};

}  // namespace Talq::Protocol::IT
