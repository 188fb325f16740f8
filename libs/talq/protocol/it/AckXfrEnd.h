/*
 * Fixes the message id of the shared result-only answer at 7, one above the 6 of its request.
 */
#pragma once

// Answer to CReqXfrEnd.

#include "talq/protocol/it/AckBase.h"

namespace Talq::Protocol::IT {

class CAckXfrEnd : public CAckBase {
public:
    static constexpr std::uint32_t kId = 7;

    explicit CAckXfrEnd(Port::CProtocolBase* protocol, std::uint32_t result = kNoResult)
        : CAckBase(protocol, kId, result)
    {
    }
};

}  // namespace Talq::Protocol::IT
