/*
 * Declares a result-only answer that derives from CMsgBase directly and overrides Write and Read
 * itself instead of listing its fields.
 */
#pragma once

// Answer to CReqEnd; result 0 is success.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::UI {

class CAckEnd : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 3;

    // The id is not handed to the base here, unlike in the CFieldMsg classes.
    explicit CAckEnd(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    std::uint32_t result = 0;
};

}  // namespace Talq::Protocol::UI
