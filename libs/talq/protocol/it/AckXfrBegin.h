/*
 * Fixes the message id of the shared result-only answer at 3, one above the 2 of its request.
 */
#pragma once

// Answer to CReqXfrBegin.

#include "talq/protocol/it/AckBase.h"

namespace Talq::Protocol::IT {

class CAckXfrBegin : public CAckBase {
public:
    static constexpr std::uint32_t kId = 3;

    explicit CAckXfrBegin(Port::CProtocolBase* protocol, std::uint32_t result = kNoResult)
        : CAckBase(protocol, kId, result)
    {
    }
};

}  // namespace Talq::Protocol::IT
