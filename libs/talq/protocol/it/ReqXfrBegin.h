#pragma once

// Opens a transfer of length bytes into memory at address; answered by
// CAckXfrBegin.

#include "talq/protocol/it/MemRangeBase.h"

namespace Talq::Protocol::IT {

class CReqXfrBegin : public CMemRangeBase {
public:
    static constexpr std::uint32_t kId = 2;

    explicit CReqXfrBegin(Port::CProtocolBase* protocol) : CMemRangeBase(protocol, kId) {}
};

}  // namespace Talq::Protocol::IT
