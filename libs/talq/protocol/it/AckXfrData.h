/*
 * Fixes the message id of the shared result-only answer at 5, one above the 4 of its request.
 */
#pragma once

// Answer to CReqXfrData.

#include "talq/protocol/it/AckBase.h"

namespace Talq::Protocol::IT {

class CAckXfrData : public CAckBase {
public:
    static constexpr std::uint32_t kId = 5;

    explicit CAckXfrData(Port::CProtocolBase* protocol, std::uint32_t result = kNoResult)
        : CAckBase(protocol, kId, result)
    {
    }
};

}  // namespace Talq::Protocol::IT
