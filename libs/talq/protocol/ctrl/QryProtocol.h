#pragma once

// Asks which protocols the instrument speaks, and in which versions;
// answered by CRpyProtocol.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::Ctrl {

class CQryProtocol : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 2;

    explicit CQryProtocol(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;
};

}  // namespace Talq::Protocol::Ctrl
