#pragma once

// Asks for the version record of the running software; answered by
// CRpyVersion.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::Ctrl {

class CQryVersion : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 0;

    explicit CQryVersion(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;
};

}  // namespace Talq::Protocol::Ctrl
