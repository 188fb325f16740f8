/*
 * Fixes the message id of the shared result-only answer at 21, one above its request's 20.
 */
#pragma once

// Answer to CReqIdentify.

#include "talq/protocol/it/AckBase.h"

namespace Talq::Protocol::IT {

class CAckIdentify : public CAckBase {
public:
    // A message id; that kNoResult is also 21 has no bearing on it.
    static constexpr std::uint32_t kId = 21;

    explicit CAckIdentify(Port::CProtocolBase* protocol, std::uint32_t result = kNoResult)
        : CAckBase(protocol, kId, result)
    {
    }
};

}  // namespace Talq::Protocol::IT
