/*
 * Fixes the message id of the shared result-only answer at 9, one above the 8 of its request.
 */
#pragma once

// Answer to CReqErase.

#include "talq/protocol/it/AckBase.h"

namespace Talq::Protocol::IT {

class CAckErase : public CAckBase {
public:
    static constexpr std::uint32_t kId = 9;

    explicit CAckErase(Port::CProtocolBase* protocol, std::uint32_t result = kNoResult)
        : CAckBase(protocol, kId, result)
    {
    }
};

}  // namespace Talq::Protocol::IT
