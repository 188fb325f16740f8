/*
 * Fixes the message id of the shared result-only answer at 19, one above the 18 of its request.
 */
#pragma once

// Answer to CReqUpdRefChecksum.

#include "talq/protocol/it/AckBase.h"

namespace Talq::Protocol::IT {

class CAckUpdRefChecksum : public CAckBase {
public:
    static constexpr std::uint32_t kId = 19;

    explicit CAckUpdRefChecksum(Port::CProtocolBase* protocol, std::uint32_t result = kNoResult)
        : CAckBase(protocol, kId, result)
    {
    }
};

}  // namespace Talq::Protocol::IT
