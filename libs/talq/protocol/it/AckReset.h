/*
 * Fixes the message id of the shared result-only answer at 11, one above the 10 of its request.
 */
#pragma once

// Answer to CReqReset.

#include "talq/protocol/it/AckBase.h"

namespace Talq::Protocol::IT {

class CAckReset : public CAckBase {
public:
    static constexpr std::uint32_t kId = 11;

    explicit CAckReset(Port::CProtocolBase* protocol, std::uint32_t result = kNoResult)
        : CAckBase(protocol, kId, result)
    {
    }
};

}  // namespace Talq::Protocol::IT
