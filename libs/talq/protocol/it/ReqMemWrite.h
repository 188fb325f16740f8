#pragma once

// Writes length bytes into memory at address; answered by CAckMemWrite.
// param is sent only by protocol objects of version 1 or more. A received
// block points into its frame and is valid only while the handler runs.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::IT {

class CReqMemWrite : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 16;
    static constexpr std::uint32_t kParamFromVersion = 1;

    explicit CReqMemWrite(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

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
