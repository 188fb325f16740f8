#pragma once

// Answer to CReqMemDump with the bytes read. A received block points into
// its frame and is valid only while the handler runs.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::IT {

class CAckMemDump : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 15;

    explicit CAckMemDump(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    std::uint32_t result = 21;
    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;  // not owned
};

}  // namespace Talq::Protocol::IT
