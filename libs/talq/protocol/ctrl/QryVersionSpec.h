#pragma once

// Asks for the version and build of one software component (swType);
// answered by CRpyVersionSpec.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::Ctrl {

class CQryVersionSpec : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 6;

    explicit CQryVersionSpec(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    int swType = 0;
};

}  // namespace Talq::Protocol::Ctrl
