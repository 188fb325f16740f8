#pragma once

// Asks for the instrument's memory layout; answered by CRpyInfo.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::IT {

class CQryInfo : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 0;

    explicit CQryInfo(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;
};

}  // namespace Talq::Protocol::IT
